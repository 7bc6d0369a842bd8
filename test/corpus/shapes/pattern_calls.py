# A `MapIntTuples` pattern on `*args` recovers the shapes of all the arguments it collects; a
# pattern parameter of an overload is checked with the arguments evaluated for overload
# selection; a `**kwargs: CaptureNamedInts[K]` parameter binds K to the keyword arguments it
# absorbs, by name, as dimensions.
from typing import Any, TypedDict, overload, reveal_type

from dimkits import CaptureNamedInts, IntTuple, MapIntTuples, NamedInts, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


def cat[Ts: tuple[IntTuple, ...]](*xs: *MapIntTuples[lambda s: Tensor[s], Ts]) -> Ts: ...


def use_cat(a: Tensor[[2, 3]], b: Tensor[[4]], n: int, rest: tuple[Tensor[[5]], ...]) -> None:
    reveal_type(cat(a, b))  # E: revealed type: tuple[IntTuple[2, 3], IntTuple[4]]
    reveal_type(cat(a))  # E: revealed type: tuple[IntTuple[2, 3]]
    reveal_type(cat())  # E: revealed type: tuple[()]
    reveal_type(cat(*rest))  # E: revealed type: tuple[IntTuple[5], ...]
    cat(a, n)  # E: is not assignable to parameter `*xs`


@overload
def pick[Ts: tuple[IntTuple, ...]](xs: MapIntTuples[lambda s: Tensor[s], Ts]) -> Ts: ...
@overload
def pick(xs: str) -> str: ...
def pick(xs: Any) -> Any: ...


def use_pick(a: Tensor[[2, 3]], b: Tensor[[4]], n: int) -> None:
    reveal_type(pick((a, b)))  # E: revealed type: tuple[IntTuple[2, 3], IntTuple[4]]
    reveal_type(pick(xs=(a,)))  # E: revealed type: tuple[IntTuple[2, 3]]
    reveal_type(pick("x"))  # E: revealed type: str
    pick((a, n))  # E: No matching overload found for function `pick`


class Sizes[K: NamedInts]:
    def __init__(self, **sizes: CaptureNamedInts[K]) -> None: ...


def sizes_of[K: NamedInts](**sizes: CaptureNamedInts[K]) -> K: ...


class Extra(TypedDict):
    c: int


def use_sizes(n: int, b: bool, s: str, x: Any, extra: Extra, more: dict[str, int]) -> None:
    reveal_type(Sizes(h=2, w=3))  # E: revealed type: Sizes[NamedInts[h=Int[2], w=Int[3]]]
    # `int`, `bool` and `Any` values are dimensions of unknown size.
    reveal_type(sizes_of(w=n, z=b, q=x))  # E: revealed type: NamedInts[q=Int[int], w=Int[int], z=Int[int]]
    # A value that is no integer is reported and captures nothing.
    reveal_type(sizes_of(h=2, s=s))  # E: revealed type: NamedInts[h=Int[2]] # E: Keyword argument `s` with type `str` is not assignable
    # TypedDict fields are captured by name; a TypedDict that is not closed, or a mapping, may
    # give names not listed.
    reveal_type(sizes_of(h=1, **extra))  # E: revealed type: NamedInts[c=Int[int], h=Int[1], ...]
    reveal_type(sizes_of(h=1, **more))  # E: revealed type: NamedInts[h=Int[1], ...]
