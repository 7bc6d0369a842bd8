# An unannotated parameter takes the type its docstring's `:param TYPE name:` or
# `:type name: TYPE` field gives it, when the type is a plain type expression whose names are
# all visible; anything else in the docstring leaves the parameter unannotated.
from typing import Optional, TypeVar, reveal_type

T = TypeVar("T")


def counts(x, y, z, *args, **kwargs):
    """
    :param int x: the count
    :param y: no type given
    :type z: list[int]
    :param str z: a `:type` line written first wins
    :param int args:
    :param int kwargs:
    """
    reveal_type(x)  # E: revealed type: int
    reveal_type(y)  # E: revealed type: Unknown
    reveal_type(z)  # E: revealed type: list[int]
    reveal_type(args)  # E: revealed type: tuple[Unknown, ...]
    reveal_type(kwargs)  # E: revealed type: dict[str, Unknown]


def later_type_line(a, b, c, d, e):
    """
    :param str a:
    :type a: bytes
    :param Undefined b:
    :param Optional[int] c:
    :param Callable[[int], str] d:
    :param "int" e:
    """
    reveal_type(a)  # E: revealed type: bytes
    reveal_type(b)  # E: revealed type: Unknown
    reveal_type(c)  # E: revealed type: int | None
    reveal_type(d)  # E: revealed type: Unknown
    reveal_type(e)  # E: revealed type: Unknown


def written_annotation_wins(x: str, y):
    """
    :param int x:
    y :param int y: a field must start its line
    """
    reveal_type(x)  # E: revealed type: str
    reveal_type(y)  # E: revealed type: Unknown


def synonyms(p, q, r):
    """
	:parameter   float   p  : tabs and runs of blanks around the words
    :arg bytes q:
    :argument bool r:
    """
    reveal_type(p)  # E: revealed type: float
    reveal_type(q)  # E: revealed type: bytes
    reveal_type(r)  # E: revealed type: bool


def identity(x):
    """
    :param T x: an old-style type variable makes the function generic
    """
    return x


reveal_type(identity)  # E: revealed type: [T](x: T) -> T


def defined_below(x):
    """
    :param Later x:
    """
    reveal_type(x)  # E: revealed type: Later


class Later: ...


class Sized:
    """
    :param int size:
    :param int label:
    """

    def __init__(self, size, label):
        """
        :param str label: the method's own docstring comes before the class's
        """
        reveal_type(size)  # E: revealed type: int
        reveal_type(label)  # E: revealed type: str

    def other(self, size):
        """Only `__init__` reads the class docstring."""
        reveal_type(size)  # E: revealed type: Unknown


def callers() -> None:
    counts(1, None, [1])
    counts("1", None, [1])  # E: Argument `Literal['1']` is not assignable to parameter `x` with type `int`
