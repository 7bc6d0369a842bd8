# A module-level variable read inside a function may have been reassigned by the time the
# function runs, so its inferred literal type widens to the literal's class there. A name that
# can never be reassigned keeps its literal type: a `Final` name, and a name in capitals,
# which the module treats as a constant. At module level every read keeps the literal.
from typing import Final, Literal, reveal_type

counter = 1
LIMIT = 2
answer: Final = 3
label: Final = "name"
declared: int = 4
pair: Final[int] = 5


def expects_three(x: Literal[3]) -> None: ...


def read_values() -> None:
    reveal_type(counter)  # E: revealed type: int
    reveal_type(LIMIT)  # E: revealed type: Literal[2]
    reveal_type(answer)  # E: revealed type: Literal[3]
    reveal_type(label)  # E: revealed type: Literal['name']
    reveal_type(declared)  # E: revealed type: int
    reveal_type(pair)  # E: revealed type: int
    expects_three(answer)


class Holder:
    def method(self) -> None:
        def inner() -> None:
            reveal_type(answer)  # E: revealed type: Literal[3]
            reveal_type(counter)  # E: revealed type: int

        inner()


def shadowed() -> None:
    answer = 7
    reveal_type(answer)  # E: revealed type: Literal[7]


reveal_type(counter)  # E: revealed type: Literal[1]
expects_three(answer)
