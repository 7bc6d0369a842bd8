#@ action: Convert to explicit imports from `os.path`
#@ no-final-newline
def f() -> str:
    return join("a", "b")
from os.path import «»*  # last
# === after
def f() -> str:
    return join("a", "b")
from os.path import join # last
