from typing import Generic, TypeVar

T = TypeVar("T")

def pad1(a: int) -> int:
    return a + 1

def pad2(a: int) -> int:
    return a + 2

def pad3(a: str) -> str:
    return a + "3"

def early():
    return GBox(1)

class Q:
    def before(self):
        return self.later_generic("s")

    def edited(self) -> int:
        x = 1
        return x

    def later_generic(self, v: T) -> T:
        return v

class GBox(Generic[T]):
    def __init__(self, v: T) -> None:
        self.v = v

bad: int = "s"
