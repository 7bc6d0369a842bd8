# A store into an attribute inside a loop body reaches the loop head on the next iteration
# and the code after the loop, joined with what the attribute held before the loop.
from typing import reveal_type


class Node:
    value: int | None = 1
    label: str | None = None


def cond() -> bool: ...


def for_loop(n: Node, items: list[int]) -> None:
    n.value = 1
    for _ in items:
        reveal_type(n.value)  # E: revealed type: Literal[1] | None
        n.value = None
    reveal_type(n.value)  # E: revealed type: Literal[1] | None


def while_loop(n: Node) -> None:
    n.value = 1
    while cond():
        reveal_type(n.value)  # E: revealed type: Literal[1] | None
        n.value = None
    reveal_type(n.value)  # E: revealed type: Literal[1] | None


def store_in_a_branch(n: Node, items: list[str]) -> None:
    n.label = None
    for item in items:
        reveal_type(n.label)  # E: revealed type: str | None
        if item:
            n.label = item
    reveal_type(n.label)  # E: revealed type: str | None


def store_before_continue(n: Node, items: list[int]) -> None:
    n.value = 1
    for item in items:
        reveal_type(n.value)  # E: revealed type: int | None
        if item:
            n.value = item
            continue
        n.value = None
    reveal_type(n.value)  # E: revealed type: int | None


def attribute_left_alone(n: Node, items: list[int]) -> None:
    # The store before the loop is all the head sees when the body only reads.
    n.value = 1
    for _ in items:
        reveal_type(n.value)  # E: revealed type: Literal[1]
        print(n.value)
    reveal_type(n.value)  # E: revealed type: Literal[1]


def nested_loops(n: Node, rows: list[list[int]]) -> None:
    n.value = 1
    for row in rows:
        reveal_type(n.value)  # E: revealed type: Literal[1] | None
        for _ in row:
            n.value = None
