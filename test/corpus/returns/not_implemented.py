# `NotImplemented` may be returned whatever the declared return type: binary operators and
# comparisons use it to let the other operand try.
from typing import reveal_type


class Money:
    def __init__(self, cents: int) -> None:
        self.cents = cents

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Money):
            return NotImplemented  # !E: not assignable
        return self.cents == other.cents

    def __add__(self, other: object) -> "Money":
        if not isinstance(other, Money):
            return NotImplemented  # !E: not assignable
        return Money(self.cents + other.cents)

    def __lt__(self, other: "Money") -> bool:
        return "smaller"  # E: Returned type `Literal['smaller']` is not assignable to declared return type `bool`


def total(a: Money, b: Money) -> None:
    reveal_type(a + b)  # E: revealed type: Money
