# A subclass that replaces an element's name keeps the element: indexing and unpacking read
# the type the named tuple declared.
import platform
from typing import NamedTuple, reveal_type


class Base(NamedTuple):
    a: int
    b: str


class Sub(Base):
    @property
    def b(self) -> str: ...  # E: Cannot override named tuple element `b`


def read(s: Sub) -> None:
    reveal_type(s[1])  # E: revealed type: str
    reveal_type(s[-1])  # E: revealed type: str
    first, second = s
    reveal_type(second)  # E: revealed type: str


# The standard library's `uname_result` turns its last element into a property.
u = platform.uname()
reveal_type(u[5])  # E: revealed type: str
reveal_type(u.processor)  # E: revealed type: str
