#@ action: Add pytest fixture type annotation
from pytest import fixture as fx
@fx
def «number»():
    return 1
# === after
from pytest import fixture as fx
@fx
def number() -> int:
    return 1
