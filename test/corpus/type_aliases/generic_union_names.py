# A union written through a generic alias with type arguments reads as the alias with those
# arguments, so two specializations of one alias never read alike; one written without them
# reads as the bare name, as a non-generic alias does. When an argument is a type parameter,
# the union reads as its members: solving the parameter rewrites the members, not the
# arguments it was written with.
from typing import Callable, TypeVar, Union, reveal_type

from shapes import Shape

type Opt[T] = T | None
type Pair[K, V] = tuple[K, V] | None
type Row[*Ts] = tuple[*Ts] | None
type Handler[**P] = Callable[P, None] | None
type Tree[T] = T | list[Tree[T]]
type Json = dict[str, Json] | list[Json] | str | None

T = TypeVar("T")
Maybe = Union[T, None]


def written(
    o: Opt[str],
    p: Pair[int, bytes],
    r: Row[int, str],
    h: Handler[[int]],
    t: Tree[int],
    j: Json,
    m: Maybe[float],
    n: Opt[Opt[int]],
    bare: Opt,
    s: Opt[Shape],
) -> None:
    reveal_type(o)  # E: revealed type: Opt[str]
    reveal_type(p)  # E: revealed type: Pair[int, bytes]
    reveal_type(r)  # E: revealed type: Row[int, str]
    reveal_type(h)  # E: revealed type: Handler[[int]]
    reveal_type(t)  # E: revealed type: Tree[int]
    reveal_type([t])  # E: revealed type: list[Tree[int]]
    reveal_type(j)  # E: revealed type: Json
    reveal_type(m)  # E: revealed type: Maybe[float]
    reveal_type(n)  # E: revealed type: Opt[Opt[int]]
    reveal_type(bare)  # E: revealed type: Opt
    reveal_type(s)  # E: revealed type: Opt[Shape]


def mismatched(o: Opt[str], t: Tree[int]) -> None:
    other: Opt[int] = o  # E: `Opt[str]` is not assignable to variable `other` with type `Opt[int]`
    tree: Tree[str] = t  # E: `Tree[int]` is not assignable to variable `tree` with type `Tree[str]`


# A union made from an alias's union and more members is a new union, read by its members.
def widened(o: Opt[int] | str) -> None:
    reveal_type(o)  # E: revealed type: int | str | None


def generic[S](x: Opt[S], y: Pair[S, int]) -> Opt[S]:
    reveal_type(x)  # E: revealed type: S | None
    reveal_type(y)  # E: revealed type: tuple[S, int] | None
    return x


reveal_type(generic("a", None))  # E: revealed type: str | None

# --- shapes.py
class Shape: ...
