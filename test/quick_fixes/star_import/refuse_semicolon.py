#@ refuse: Convert to explicit imports
from os.path import «»*; y = join("a", "b")
print(exists(y))
