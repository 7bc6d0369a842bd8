from typing import TypeVar

T = TypeVar("T")


class C:
    def m(self) -> int:
        return 1


bm = C().m
count = 1
if count:
    other = "x"
a, (b, *c) = 1, (2, 3)
