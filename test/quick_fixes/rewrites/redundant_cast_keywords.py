#@ action: Remove redundant cast
from typing import cast
def f(a: str) -> str:
    return «cast(typ=str, val=a)».upper()
# === after
from typing import cast
def f(a: str) -> str:
    return a.upper()
