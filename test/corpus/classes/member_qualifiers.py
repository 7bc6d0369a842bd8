# Qualifiers that belong to other kinds of class: `Required`, `NotRequired` and `ReadOnly`
# only in a TypedDict, `Final` not inside `ClassVar` (outside dataclasses).
from dataclasses import dataclass
from typing import ClassVar, Final, NotRequired, Required

from typing_extensions import ReadOnly


class Plain:
    a: Required[int] = 1  # E: `Required` may only be used for TypedDict members
    b: NotRequired[int] = 1  # E: `NotRequired` may only be used for TypedDict members
    c: ReadOnly[int] = 1  # E: `ReadOnly` may only be used for TypedDict members
    d: ClassVar[Final[int]] = 1  # E: `Final` may not be nested inside `ClassVar`
    e: Final[int] = 1  # !E: may


@dataclass
class Data:
    d: ClassVar[Final[int]] = 1  # !E: nested
