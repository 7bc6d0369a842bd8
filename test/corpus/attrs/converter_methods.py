# A field whose value goes through a `@<field>.converter` method accepts what that method's
# value parameter accepts.
from typing import Any, reveal_type

from attrs import define, field


@define
class Port:
    number: int = field()

    @number.converter
    def _to_int(self, attribute: Any, value: str | int) -> int:
        return int(value)


def build() -> None:
    reveal_type(Port.__init__)  # E: revealed type: (self: Port, number: int | str) -> None
    Port("80")
