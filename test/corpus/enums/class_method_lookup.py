# Inside an enum's class methods `cls` is the enum class: indexing it by a name gives a member.
from enum import Enum
from typing import Self, reveal_type


class Color(Enum):
    RED = 1
    GREEN = 2

    @classmethod
    def parse(cls, text: str) -> Self:
        reveal_type(cls[text.upper()])  # E: revealed type: Self@Color
        return cls[text.upper()]

    @classmethod
    def bad(cls) -> None:
        cls[0]  # E: Enum type `type[Self@Color]` can only be indexed by strings
