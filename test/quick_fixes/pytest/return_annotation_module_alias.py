#@ action: Add pytest fixture type annotation
import pytest as pt
@pt.fixture(scope="module")
def «number»():
    return "s"
# === after
import pytest as pt
@pt.fixture(scope="module")
def number() -> str:
    return "s"
