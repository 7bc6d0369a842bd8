# Narrowing applies to names bound by `:=` and to attribute, index and key chains.
import re
from typing import reveal_type


class Node:
    def __init__(self, value: int | None, child: "Node | None") -> None:
        self.value = value
        self.child = child


def walrus(text: str) -> None:
    if (m := re.match(r"\d+", text)) is not None:
        reveal_type(m)  # E: revealed type: Match[str]


def attributes(n: Node) -> int:
    if n.value is not None:
        reveal_type(n.value)  # E: revealed type: int
    if n.child is not None and n.child.value is not None:
        reveal_type(n.child.value)  # E: revealed type: int
    return 0


def index(pair: tuple[int | None, str]) -> None:
    if pair[0] is not None:
        reveal_type(pair[0])  # E: revealed type: int


def key(d: dict[str, int | None]) -> None:
    if d["k"] is not None:
        reveal_type(d["k"])  # E: revealed type: int
