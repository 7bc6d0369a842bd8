# A union written through an alias prints the alias's name; written out, it prints its members.
# Both spellings are the same type, met in either order.
from os import PathLike

from _typeshed import StrPath


def written_first(a: str | PathLike[str], b: StrPath) -> None:
    a
    b


def alias_first(b: StrPath, a: str | PathLike[str]) -> None:
    b
    a


def nested(xs: list[StrPath], ys: list[str | PathLike[str]]) -> None:
    ys
    xs
