# What `isinstance` and `issubclass` narrow to, target by target: a generic target takes its
# type arguments from the subject, the `Any` part of a subject becomes the target, a single
# subject meets an unrelated class as an intersection, and a class object that may stand for a
# subclass is subtracted only by a class pattern.
from typing import Any, Sequence, final, reveal_type


class A: ...


class B: ...


@final
class Sealed: ...


def targets(x: int | str, y: A, s: Sequence[int], t: tuple[int, str]) -> None:
    if isinstance(x, ()):
        reveal_type(x)  # E: revealed type: Never
    if isinstance(x, (int, bytes)):
        reveal_type(x)  # E: revealed type: int
    if isinstance(y, B):
        reveal_type(y)  # E: revealed type: A & B
    if isinstance(s, list):
        reveal_type(s)  # E: revealed type: list[int]
    if isinstance(t, tuple):
        reveal_type(t)  # E: revealed type: tuple[int, str]


def any_parts(z: Any, w: int | Any) -> None:
    if isinstance(z, list):
        reveal_type(z)  # E: revealed type: list[Unknown]
    if isinstance(w, int):
        reveal_type(w)  # E: revealed type: int
    if isinstance(w, str):
        reveal_type(w)  # E: revealed type: str


def class_objects(x: A | B, cls: type[A], sealed: type[Sealed], y: Sealed | B) -> None:
    if not isinstance(x, cls):
        reveal_type(x)  # E: revealed type: A | B
    match x:
        case cls():
            pass
        case _:
            reveal_type(x)  # E: revealed type: B
    if not isinstance(y, sealed):
        reveal_type(y)  # E: revealed type: B


# `issubclass` always lets an unrelated class meet the target as an intersection; in a union
# that intersection is absorbed by the member that is the target.
def subclasses(c: type[A] | type[B], d: type[B]) -> None:
    if issubclass(c, A):
        reveal_type(c)  # E: revealed type: type[A]
    if issubclass(d, A):
        reveal_type(d)  # E: revealed type: type[A & B]
