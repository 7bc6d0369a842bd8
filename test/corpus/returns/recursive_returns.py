# A function whose inferred return type depends on its own calls (or on a function that calls it
# back) settles without the self-reference: what the other returns give, or `Never` when the
# only return is the recursive call.
from typing import reveal_type


def count(n: int):
    if n == 0:
        return 1
    return count(n - 1)


def only_self(n: int):
    return only_self(n)


def two(n: int):
    if n == 0:
        return 1
    if n == 1:
        return "s"
    return two(n - 1)


def ping(n: int):
    if n == 0:
        return 1
    return pong(n - 1)


def pong(n: int):
    if n == 0:
        return b""
    return ping(n - 1)


reveal_type(count(3))  # E: revealed type: Literal[1]
reveal_type(only_self(3))  # E: revealed type: Never
reveal_type(two(3))  # E: revealed type: Literal['s', 1]
reveal_type(ping(3))  # E: revealed type: Literal[1, b'']
reveal_type(pong(3))  # E: revealed type: Literal[1, b'']
