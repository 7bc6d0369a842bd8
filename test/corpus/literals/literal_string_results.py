# A `LiteralString` made by an operation fits a declared `LiteralString`; a plain `str` does not.
from typing import LiteralString


def join(lit: LiteralString, s: str) -> None:
    y: LiteralString = lit + "x"
    z: LiteralString = s  # E: `str` is not assignable to variable `z` with type `LiteralString`
