# A `yield` anywhere in a body makes the function a generator, even one the binder skips (under
# `if False:`, giving no values); a yield bound in unreachable code still gives its value's type.
from typing import TYPE_CHECKING, reveal_type


def under_false():
    if False:
        yield


def under_false_loop():
    while False:
        yield 1


def under_type_checking():
    if TYPE_CHECKING:
        yield


def after_return():
    return
    yield 1


def in_else_of_true():
    if True:
        pass
    else:
        yield from [1]


def mixed(flag: bool):
    if False:
        yield "never"
    if flag:
        yield 1


async def async_under_false():
    if False:
        yield


def annotated_under_false() -> int:  # E: Generator function should return `Generator`
    if False:
        yield


reveal_type(under_false())  # E: revealed type: Generator[Never, Unknown]
reveal_type(under_false_loop())  # E: revealed type: Generator[Literal[1], Unknown]
reveal_type(under_type_checking())  # E: revealed type: Generator[None, Unknown]
reveal_type(after_return())  # E: revealed type: Generator[Literal[1], Unknown]
reveal_type(in_else_of_true())  # E: revealed type: Generator[Never, Unknown]
reveal_type(mixed(True))  # E: revealed type: Generator[Literal[1], Unknown]
reveal_type(async_under_false())  # E: revealed type: AsyncGenerator[Never, Unknown]
