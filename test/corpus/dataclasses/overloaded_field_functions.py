# A field specifier whose overloads give different defaults: the overload the call selects
# decides whether the field is keyword-only.
from typing import Any, Literal, dataclass_transform, overload


@overload
def spec(*, kw_only: Literal[True] = True, default: int) -> Any: ...
@overload
def spec(*, positional: Literal[True], kw_only: bool = False, default: int = 0) -> Any: ...
def spec(**kwargs: Any) -> Any: ...


@dataclass_transform(field_specifiers=(spec,))
def model[T](cls: type[T]) -> type[T]:
    return cls


@model
class Point:
    x: int = spec(positional=True)
    y: int = spec(default=0)


def build() -> None:
    Point(1, y=2)
    Point(1, 2)  # E: Expected 1 positional argument, got 2
