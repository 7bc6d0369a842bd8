# Loads its own submodule by importing a name from it.
from .query import QuerySet as QuerySet
