from typing import Final

CENTS: Final = 100


def to_cents(amount: float) -> int:
    return round(amount * CENTS)


def from_cents(cents: int) -> float:
    return cents / CENTS
