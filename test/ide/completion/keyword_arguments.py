# Keyword-argument items: every named parameter a call can still take by name, the fields of
# a TypedDict unpacked into `**kwargs`, never a receiver or a name that cannot be written.
from typing import TypedDict, Unpack


class Options(TypedDict):
    verbose: bool
    depth: int


Odd = TypedDict("Odd", {"class": int, "two words": str, "plain": str})


def configure(first: int, /, *rest: str, last: int, **kw: Unpack[Options]) -> None: ...


def odd(**kw: Unpack[Odd]) -> None: ...


def loose(**kw: int) -> None: ...


class Box:
    def grow(self, by: int) -> None: ...


configure()
#         ^ complete: first=, rest=, last=, verbose=, depth=
#         ^ !complete: kw=
odd()
#   ^ complete: plain=
#   ^ !complete: class=, two words=, kw=
loose()
#     ^ !complete: kw=
Box.grow()
#        ^ complete: by=
#        ^ !complete: self=
Box().grow()
#          ^ complete: by=
#          ^ !complete: self=
