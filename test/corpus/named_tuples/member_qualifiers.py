# A named tuple's elements (every annotated name of its body) take neither `Final` nor
# `ClassVar`.
from typing import ClassVar, Final, NamedTuple


class Row(NamedTuple):
    x: int
    y: Final[int] = 0  # E: `Final` may not be used for NamedTuple members
    z: ClassVar[int] = 0  # E: `ClassVar` may not be used for NamedTuple members
