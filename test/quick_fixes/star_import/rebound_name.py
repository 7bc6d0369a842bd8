#@ action: Convert to explicit imports from `os.path`
from os.path import «»*
join = 1
print(join, exists("a"))
# === after
from os.path import exists
join = 1
print(join, exists("a"))
