"""A package whose stubs the checkers must accept as they accept the source."""

from pkg.models import Model, make_model
from pkg import compat
import pkg.compat
from .compat import dumps as dumps, SEP
