# A parameter's annotation and default are evaluated where the function is defined, so a
# parameter named like a module still sees the module there.
import decimal
from typing import Optional, reveal_type


def price(decimal: Optional[decimal.Decimal] = decimal.Decimal(1)) -> None:  # !E: has no
    reveal_type(decimal)  # E: revealed type: Decimal | None


class Box:
    pass


class Table:
    def __init__(self, Box: Optional[Box] = None) -> None:  # !E: has no
        reveal_type(Box)  # E: revealed type: Box | None
