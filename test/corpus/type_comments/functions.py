# A function's signature comment, on the line after its header or after the header's colon,
# annotates its parameters and its return.
from typing import Dict, List, Optional, reveal_type


def send(address, sender, cc=None):
    # type: (str, str, Optional[List[str]]) -> bool
    return True


reveal_type(send)  # E: revealed type: (address: str, sender: str, cc: list[str] | None = None) -> bool
send(1, "a")  # E: Argument `Literal[1]` is not assignable to parameter `address` with type `str`


def add(a, b):  # type: (int, int) -> int
    return a + b


reveal_type(add)  # E: revealed type: (a: int, b: int) -> int


def wrong_return(a):
    # type: (int) -> str
    return a  # E: Returned type `int` is not assignable to declared return type `str`


def rest(*args, **kwargs):
    # type: (*int, **str) -> None
    reveal_type(args)  # E: revealed type: tuple[int, ...]
    reveal_type(kwargs)  # E: revealed type: dict[str, str]


def only_return(a, b):
    # type: (...) -> Dict[str, int]
    return {}


reveal_type(only_return)  # E: revealed type: (a: Unknown, b: Unknown) -> dict[str, int]


def per_parameter(
    address,  # type: str
    retries=3,  # type: int
):
    # type: (...) -> None
    pass


reveal_type(per_parameter)  # E: revealed type: (address: str, retries: int = 3) -> None


def forward(node):
    # type: (Node) -> List[Node]
    return [node]


class Node:
    # A method's comment may leave out the receiver or give it.
    def child(self, index):
        # type: (int) -> Node
        return self

    def sibling(self, other):
        # type: (Node, Node) -> None
        pass

    @classmethod
    def make(cls, name):
        # type: (str) -> Node
        return cls()

    @staticmethod
    def helper(a, b):
        # type: (int, str) -> None
        pass

    def documented(self):
        # type: () -> int
        """The comment comes before the docstring."""
        return 1


reveal_type(Node().child)  # E: revealed type: (index: int) -> Node
reveal_type(Node().sibling)  # E: revealed type: (other: Node) -> None
reveal_type(Node.make)  # E: revealed type: (name: str) -> Node
reveal_type(Node.helper)  # E: revealed type: (a: int, b: str) -> None
reveal_type(Node().documented())  # E: revealed type: int
