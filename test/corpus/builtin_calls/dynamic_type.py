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


class Meta(type): ...


class WithMeta(metaclass=Meta): ...


def classes_of(t: tuple[int, ...], c: type[WithMeta], w: WithMeta, lit: str) -> None:
    # A tuple's class is `tuple`, and calling it builds a tuple.
    reveal_type(type(t)(t))  # E: revealed type: tuple[int, ...]
    reveal_type(type(w))  # E: revealed type: type[WithMeta]
    reveal_type(type(lit))  # E: revealed type: type[str]
    reveal_type(type(WithMeta))  # E: revealed type: Meta
