# A call of a field function that a `dataclass_transform` class names: its keywords, else the
# defaults of the function's own signature, say whether the field is an `__init__` parameter
# and whether it is keyword-only; giving more than one default is refused.
from typing import Any, dataclass_transform


def model_field(
    *,
    init: bool = False,
    kw_only: bool = True,
    default: Any = None,
    default_factory: Any = None,
    factory: Any = None,
) -> Any: ...


@dataclass_transform(field_specifiers=(model_field,))
def model[T](cls: type[T]) -> type[T]:
    return cls


@model
class Row:
    hidden: int = model_field(default=1)
    id: int
    named: int = model_field(init=True, default=1)
    positional: int = model_field(init=True, kw_only=False, default=2)
    a: int = model_field(default=1, default_factory=int)  # E: `a` cannot specify more than one of `default`, `default_factory`, and `factory`
    b: int = model_field(default_factory=int, factory=int)  # E: `b` cannot specify more than one of `default`, `default_factory`, and `factory`
    c: list[int] = model_field(default=[])


def build() -> None:
    Row(1, 2)
    Row(1, 2, 3)  # E: Expected 2 positional arguments, got 3 in function `Row.__init__`
    Row(1, named=3)
    Row(1, hidden=3)  # E: Unexpected keyword argument `hidden` in function `Row.__init__`
