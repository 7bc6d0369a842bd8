# What an `except` clause catches is read from the value it names: nested tuples and unions of
# class objects give every class they hold, a value of unknown type is accepted silently, and a
# class outside the exception hierarchy is reported but still caught as itself.
from typing import Any, reveal_type


class A(Exception): ...


class B(Exception): ...


class C(Exception): ...


def nested(pick: type[A] | type[B]) -> None:
    try:
        pass
    except (A, (B, C)) as grouped:
        reveal_type(grouped)  # E: revealed type: A | B | C
    try:
        pass
    except pick as picked:
        reveal_type(picked)  # E: revealed type: A | B


def unknown(x: Any) -> None:
    try:
        pass
    except* x:
        pass


def outside() -> None:
    try:
        pass
    except int as n:  # E: Invalid exception class: `int` does not inherit from `BaseException`
        reveal_type(n)  # E: revealed type: int
