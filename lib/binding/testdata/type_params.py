from typing import Generic, TypeVar

T = TypeVar("T")

class Box(Generic[T]):
    def get(self) -> T:
        raise NotImplementedError

class Pair[A, B]:
    first: A
    second: B

def first[X](items: list[X]) -> X:
    return items[0]

type Alias[K] = dict[K, int]
