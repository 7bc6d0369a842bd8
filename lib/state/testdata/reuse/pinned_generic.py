from typing import Generic, TypeVar

T = TypeVar("T")

items = []

def pad1(a: int) -> int:
    return a + 1

def pad2(a: int) -> int:
    return a + 2

def pad3(a: str) -> str:
    return a + "3"

def pad4(a: str) -> str:
    return a + "4"

def pad5(a: float) -> float:
    return a + 5.0

def pad6(a: float) -> float:
    return a + 6.0

class Q:
    def edited(self) -> int:
        x = 1
        x += 1
        return x

class Later:
    pass

class GBox(Generic[T]):
    def __init__(self, v: T) -> None:
        self.v = v

items.append(GBox(1))
reveal_type(items)
bad: int = "s"
