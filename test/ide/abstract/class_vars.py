# --- base.py
from typing import ClassVar, Protocol


class Conf(Protocol):
    limit: ClassVar[int]

    def run(self) -> int: ...
# --- main.py
from base import Conf


class Impl(Conf):
#     ^ abstract: limit: int (ClassVar), run: (self: Self@Conf) -> int
    pass
