# A flag parameter reads the attributes of the plain values its domain admits; a dimension
# or index parameter those of `object`.
from typing import reveal_type

from dimkits import Flag


def int_flag[F: Flag[int]](mode: F, cls: type[F]) -> None:
    reveal_type(mode.bit_length())  # E: revealed type: int
    reveal_type(cls.from_bytes(b""))  # E: revealed type: F


def str_or_int_flag[F: Flag[int | str]](mode: F) -> None:
    mode.real  # E: Object of class `str` has no attribute `real`
    mode.upper  # E: Object of class `int` has no attribute `upper`


def optional_flag[F: Flag[int | None]](mode: F) -> None:
    mode.real  # E: Object of class `NoneType` has no attribute `real`
