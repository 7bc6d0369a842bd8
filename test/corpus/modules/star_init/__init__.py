# Loads its own submodule through a star import.
from modules.star_init.constants import *
