#@ action: Remove redundant cast
from typing import cast
def f(a: int, b: int) -> int:
    return «cast(int, a + b)»
# === after
from typing import cast
def f(a: int, b: int) -> int:
    return (a + b)
