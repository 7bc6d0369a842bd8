# The arguments of an attrs field specifier: a default and a factory exclude each other, the
# comparison options are checked as on the class, and converter combinators give the type the
# field's `__init__` parameter accepts.
from typing import reveal_type

import attr
from attr import converters


def to_int(value: str) -> int:
    return int(value)


@attr.s(auto_attribs=True)
class Fields:
    a: int = attr.ib(default=1, factory=int)  # E: `a` cannot specify both `default` and `factory`
    b: int = attr.ib(1, factory=int)  # E: `b` cannot specify both `default` and `factory`
    c: int = attr.ib(default=0, cmp=True, eq=True)  # E: Cannot mix `cmp` with `eq` or `order`
    d: int = attr.ib(default=0, eq=False, order=True)  # E: `order` cannot be True when `eq` is False
    e: int = attr.ib(default=0, eq=False, order=None)  # !E: cannot be True


@attr.s(auto_attribs=True)
class Converted:
    opt: int | None = attr.ib(converter=converters.optional(to_int))
    piped: int = attr.ib(converter=converters.pipe(to_int, int))
    filled: int = attr.ib(converter=converters.default_if_none(0))


def build() -> None:
    reveal_type(Converted.__init__)  # E: revealed type: (self: Converted, opt: str | None, piped: str, filled: int | None) -> None
