from typing import Protocol, no_type_check, overload

def unannotated(a, b):
    c = a
    return c

@no_type_check
def unchecked(a: int) -> int:
    unused = 1
    return a

def annotated(a: int, unused_param: int) -> None:
    _private = 1
    __dunder_like = 2
    tmp = 3

@overload
def bad(x: int) -> int:
    y = x
    return y
@overload
def bad(x: str) -> str: ...
def bad(x):
    return x

class Proto(Protocol):
    def method(self) -> int:
        pass

    def __init__(self) -> None:
        def helper() -> None:
            super().__init__()
