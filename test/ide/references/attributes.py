class A:
    def __init__(self, value: int) -> None:
        object.__setattr__(self, "x", value)

    x: int


class B:
    x: int


def use(a: A, b: B) -> None:
    a.x
#     ^ refs: main.py:3:35, main.py:5:5, main.py:13:7
    b.x
#     ^ refs: main.py:9:5, main.py:15:7
