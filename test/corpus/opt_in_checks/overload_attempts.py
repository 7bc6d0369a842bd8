# The overloads of a call are tried one by one. The chosen one's errors are reported as from a
# plain call, those of a check that is turned on (an open TypedDict unpacked into keywords) in
# full beside the ones of a check left off (a keyword that may be given twice). When no
# overload fits, the closest one's errors, of checks on and off alike, explain the failure.
from typing import NotRequired, TypedDict, overload


class Options(TypedDict):
    name: NotRequired[str]


@overload
def make(name: str, size: int) -> int: ...
@overload
def make(name: str, size: str) -> str: ...
def make(name: str, size: int | str) -> int | str:
    return size


def use(options: Options) -> None:
    # E: `Options` may contain extra items of type `object`, which cannot be unpacked into a
    #  callable that accepts no extra keyword arguments in function `make`
    make(name="a", size=1, **options)
    # E: No matching overload found for function `make` called with arguments: (name=Literal['a'],
    #  size=Literal[b'x'], **Options)\n  Possible overloads:\n    (name: str, size: int) -> int
    #  [closest match]\n    (name: str, size: str) -> str\n  Argument `Literal[b'x']` is not
    #  assignable to parameter `size` with type `int` in function `make`\n  `Options` may contain
    #  extra items of type `object`, which cannot be unpacked into a callable that accepts no extra
    #  keyword arguments in function `make`\n  Multiple values for argument `name` in function
    #  `make`
    make(name="a", size=b"x", **options)
