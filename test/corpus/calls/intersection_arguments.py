# A callee narrowed to an intersection is called once per member, and an argument that takes its
# type from the parameter it is passed to (a lambda, a display, a comprehension) is inferred
# against each member's own parameter type.
from typing import Callable, reveal_type


class Floats:
    def __call__(self, x: list[float]) -> int: ...


class Keyed:
    def __call__(self, x: list[float]) -> str: ...


class Labels:
    def __call__(self, x: list[str]) -> bytes: ...


def comprehension_argument(f: Floats) -> None:
    if isinstance(f, Keyed):
        reveal_type(f)  # E: revealed type: Floats & Keyed
        f([1 for _ in range(3)])
        f([1, 2])
        f({1: 2}[1] for _ in range(3))  # E: No intersection member accepts this call

