# `type(x)` is the class of `x`; `type(name, bases, namespace)` is an ordinary call of `type`
# (its bases are checked under `unsupported-dynamic-base`, off by default).
from typing import reveal_type


class Base: ...


def classes(n: int, base: type[Base], bases: tuple[type, ...]) -> None:
    reveal_type(type(n))  # E: revealed type: type[int]
    type("A", (Base,), {})
    type("B", bases, {})
    type("C", (*bases,), {})
    type("D", (base,), {})
