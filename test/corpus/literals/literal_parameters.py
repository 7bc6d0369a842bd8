# What `Literal[...]` may hold: int, str, bytes and bool literals (an int may be negated),
# `None`, enum members, and other literal types (nested `Literal[...]` of any number of
# values, or an alias of one). Expressions that only compute such a value are not allowed.
from enum import Enum
from typing import Any, Literal, TypeVar, reveal_type

T = TypeVar("T")


class Color(Enum):
    RED = 1
    BLUE = 2


Pair = Literal[1, 2]

def legal(
    nested: Literal[Literal[1, 2], 3],
    aliased: Literal[Pair, None],
    deep: Literal[Literal[Literal["a"], b"b"], -4, True, Color.RED],
) -> None:
    reveal_type(nested)  # E: revealed type: Literal[1, 2, 3]
    reveal_type(aliased)  # E: revealed type: Literal[1, 2] | None
    reveal_type(deep)  # E: revealed type: Literal['a', -4, True, b'b', Color.RED]


sum_: Literal[3 + 4]  # E: Invalid literal expression
call: Literal["foo".replace("o", "b")]  # E: Invalid literal expression
inverted: Literal[~5]  # E: Invalid literal expression
negated: Literal[not False]  # E: Invalid literal expression
floating: Literal[1.5]  # E: Invalid literal expression
complex_: Literal[3 + 4j]  # E: Invalid literal expression
dictionary: Literal[{"a": "b"}]  # E: Invalid literal expression
ellipsis: Literal[...]  # E: Invalid literal expression
a_class: Literal[int]  # E: Invalid type inside literal, `int`
gradual: Literal[Any]  # E: Invalid type inside literal, `Any`
variable: Literal[T]  # E: Invalid type inside literal
enum_class: Literal[Color]  # E: Invalid type inside literal, `Color`
generic: Literal[list[int]]  # E: Invalid literal expression
value_of_member: Literal[Color.RED.value]  # E: is not a valid enum member
