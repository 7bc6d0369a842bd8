# A function with an annotated parameter gets its return type from its returns and yields and
# from an end that is reached; an end behind a test its type decides is never reached.
from typing import reveal_type


def f1(c: int):
    pass


def f2(c: int):
    if c:
        return 1


def f3(c: int):
    return "a"


async def f4(c: int):
    return 1


def g1(c: int):
    yield 1
    return "s"


async def g2(c: int):
    yield 1


async def g3(c: int):
    yield 1
    return 5  # E: Return statement with value is not allowed in async generator


def f5(c: int):
    if 1:  # E: Integer literal used as condition. It's equivalent to `True`
        return 1


def f6(c: int):
    if c:
        return 1
    else:
        return "a"


# Without any annotation the return type is inferred the same way.
def f7():
    return 1


reveal_type(f1)  # E: revealed type: (c: int) -> None
reveal_type(f2)  # E: revealed type: (c: int) -> Literal[1] | None
reveal_type(f3)  # E: revealed type: (c: int) -> Literal['a']
reveal_type(f4)  # E: revealed type: (c: int) -> Coroutine[Unknown, Unknown, Literal[1]]
reveal_type(g1)  # E: revealed type: (c: int) -> Generator[Literal[1], Unknown, Literal['s']]
reveal_type(g2)  # E: revealed type: (c: int) -> AsyncGenerator[Literal[1], Unknown]
reveal_type(f5)  # E: revealed type: (c: int) -> Literal[1]
reveal_type(f6)  # E: revealed type: (c: int) -> Literal['a', 1]
reveal_type(f7)  # E: revealed type: () -> Literal[1]

x = lambda: (yield)
yield 1  # E: Invalid `yield` outside of a function
