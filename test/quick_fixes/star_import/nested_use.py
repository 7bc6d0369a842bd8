#@ action: Convert to explicit imports from `os.path`
from os.path import «»*
def f() -> str:
    return basename("a") + "join"
class C:
    x = [dirname(p) for p in ["a"]]
# === after
from os.path import basename, dirname
def f() -> str:
    return basename("a") + "join"
class C:
    x = [dirname(p) for p in ["a"]]
