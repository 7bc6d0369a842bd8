# Qualifiers and other bare forms subscripted as values: the expression builds no type, so
# the misuse is reported where it is written.
from typing import ClassVar, Final, Generic, NotRequired, Required, Self, TypedDict, TypeVar

T = TypeVar("T")

Final[int]  # E: `Final` is not allowed in this context
ClassVar[int]  # E: `ClassVar` is not allowed in this context
Generic[T]  # E: `Generic` is not allowed in this context
Self[int]  # E: `Self` may not be subscripted
alias = Required[int]  # E: `Required` is not allowed in this context
print(NotRequired[str])  # E: `NotRequired` is not allowed in this context

# Where a type expression is expected the same qualifiers stay valid.
Movie = TypedDict("Movie", {"title": Required[str], "year": NotRequired[int]})
m: Movie = {"title": "x"}


class C:
    limit: ClassVar[int] = 1
    top: Final[int] = 2
