#@ refuse: Add `assert
class A:
    attr: int
def f(x: A | None) -> None:
    a = 1; b = «x».attr
