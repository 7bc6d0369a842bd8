# Qualifiers wrap the type of an annotation; each may stand only where it means something.
from typing import Annotated, ClassVar, Final, NotRequired, Required, TypedDict, reveal_type

from typing_extensions import ReadOnly

a: Final = 1
b: Final  # E: Expected a type argument for `Final`
c: Annotated[int, "meta"] = 1
d: Annotated[int]  # E: `Annotated` needs at least one piece of metadata in addition to the type


class Config:
    limit: ClassVar[int] = 10
    name: Final[str] = "config"
    shared: ClassVar[Final[int]] = 1  # E: `Final` may not be nested inside `ClassVar`
    nested: Final[ClassVar[int]] = 1  # E: `ClassVar` may not be nested inside `Final`


class Movie(TypedDict):
    title: Required[str]
    year: NotRequired[int]
    rating: Required[NotRequired[int]]  # E: Cannot combine `Required` and `NotRequired`
    studio: ReadOnly[ReadOnly[str]]  # E: Duplicate qualifier `ReadOnly`
    plot: Required  # E: Expected a type argument for `Required`


# A qualifier out of its place is reported once, and what it wraps is still the type.
limit: ClassVar[int] = 1  # E: `ClassVar` is only allowed inside a class body


# E: `Final` is only allowed on a class or local variable annotation
# E: `Final` is only allowed on a class or local variable annotation
def scale(factor: Final[int], unit: Final) -> Final[int]:  # E: `Final` is only allowed on a class or local variable annotation
    reveal_type(factor)  # E: revealed type: int
    reveal_type(limit)  # E: revealed type: int
    return factor
