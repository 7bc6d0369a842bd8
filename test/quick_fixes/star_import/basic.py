#@ action: Convert to explicit imports from `os.path`
from os.path import «»*  # noqa
print(join("a", "b"), exists("c"), join("d"))
# === after
from os.path import exists, join # noqa
print(join("a", "b"), exists("c"), join("d"))
