# The hints of a module come in a fixed order: variable and return types by their definitions,
# then the attributes first assigned in methods, then the argument names by position.
def f() -> int:
    return 1


def g(n: int):
    return [n]


class Counter:
    def __init__(self) -> None:
        self.count = f()


before = f()
after = g(2)
# hints: -> list[int] | : int | : list[int] | : int | n=
