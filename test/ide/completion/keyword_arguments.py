# Keyword-argument items: every named parameter a call can still take by name, the fields of
# a TypedDict unpacked into `**kwargs`, never a receiver or a name that cannot be written.
from typing import TypedDict, Unpack, overload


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


# While a call of an overloaded function is written, the overloads that take the arguments
# typed so far give the items, whichever overload the checker settled on for the unfinished
# call; when none takes them, every overload does.
@overload
def shape(x: int) -> None: ...
@overload
def shape(x: str, y: int) -> None: ...
def shape(x: int | str, y: int = 0) -> None: ...


shape("s", )
#          ^ complete: x=, y=
shape(1, )
#        ^ complete: x=
#        ^ !complete: y=
shape(b"", )
#          ^ complete: x=, y=


class Shape:
    @overload
    def draw(self, x: int) -> None: ...
    @overload
    def draw(self, x: str, y: int) -> None: ...
    def draw(self, x: int | str, y: int = 0) -> None: ...


# Through the class the receiver is the first argument the overloads are matched against.
sh = Shape()
Shape.draw(sh, 1, )
#                 ^ complete: x=
#                 ^ !complete: y=, self=
sh.draw(1, )
#          ^ complete: x=
#          ^ !complete: y=, self=


class Movie(TypedDict):
    title: str
    year: int
    rating: float


# A call of `dict` where a TypedDict is expected offers the keys it still lacks, those given
# by keyword or spread from a dict display or another `dict(...)` left out.
m1: Movie = dict()
#                ^ complete: rating=, title=, year=
m2: Movie = dict(title="x", **{"year": 1}, ra)
#                                            ^ complete: rating=
#                                            ^ !complete: title=, year=
m3: Movie = dict(**dict(year=1), ti)
#                                  ^ complete: title=, rating=
#                                  ^ !complete: year=
# Not in a keyword's value, not after another positional argument, not without a TypedDict.
m4: Movie = dict(title=)
#                      ^ !complete: year=
m5: Movie = dict({}, ra)
#                      ^ !complete: rating=
m6 = dict(ra)
#           ^ !complete: rating=
# The name of the keyword argument being written: the keyword items complete it, and the names
# in scope, keywords and builtins are offered as for any name.
m7: Movie = dict(ra=1.0)
#                  ^ complete: rating=, range, and
configure(1, la=2)
#              ^ complete: last=, verbose=, lambda
