# An open TypedDict unpacked into a closed one, or into one whose extra items are typed, may
# bring keys the target cannot take; the message says why and how to close it.
from typing import TypedDict


class Loose(TypedDict):
    name: str


class Sealed(TypedDict, closed=True):
    name: str


class Tagged(TypedDict, extra_items=int):
    name: str


class Shut(TypedDict, closed=True):
    name: str


def unpack_open(loose: Loose, shut: Shut) -> None:
    # E: Unpacked `Loose` is not assignable to `Sealed`\n  `Loose` is an open TypedDict with
    #  unknown extra items, which cannot be unpacked into closed TypedDict `Sealed`. Hint: add
    #  `closed=True` to the definition of `Loose` to close it.
    sealed: Sealed = {**loose}
    # E: `Loose` is an open TypedDict with unknown extra items, which may not be compatible
    #  with `extra_items` type `int` in `Tagged`
    tagged: Tagged = {**loose}
    closed_too: Sealed = {**shut}
    from_closed: Tagged = {**shut}
