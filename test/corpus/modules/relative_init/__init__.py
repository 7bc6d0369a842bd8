# Binds its own submodule by a relative import.
from . import sub
