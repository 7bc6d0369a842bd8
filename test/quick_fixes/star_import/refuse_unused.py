#@ refuse: Convert to explicit imports
from os.path import *«»
x = 1
