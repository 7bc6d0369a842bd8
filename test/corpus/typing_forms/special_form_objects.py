# A special form is a type only where a type is written; as a value it is a `typing`
# `_SpecialForm` object, which cannot be assigned, deleted or annotated through and has none of
# the attributes a class has. The members of `Union[...]` and `Optional[...]` are types, as the
# operands of `X | Y` are: neither `...` nor a parameter list nor an unpacked form.
from typing import ClassVar, Optional, ParamSpec, TypeVarTuple, Union, Unpack, reveal_type

P = ParamSpec("P")
Ts = TypeVarTuple("Ts")

Optional[int] = 1  # E: Cannot set item in `type[Optional]`
ClassVar[int] = 1  # E: Cannot set item in `type[ClassVar]`
del Optional[int]  # E: Cannot delete item in `type[Optional]`
Optional[int]: int  # E: Cannot set item in `type[Optional]`  # E: Subscripts should not be annotated
x = Optional.float  # E: Object of class `_SpecialForm` has no attribute `float`
y = Union.__module__


def members(
    a: Union[int, ...],  # E: `...` is not allowed in this context
    b: Optional[[str]],  # E: Expected a type form, got instance of `list[type[str]]`
    c: Union[int, P],  # E: `P` is not allowed in this context
    d: Union[int, Unpack[Ts]],  # E: `Unpack` is not allowed in this context
    e: Optional[...],  # E: `...` is not allowed in this context
) -> None:
    reveal_type(a)  # E: revealed type: int | Unknown
    reveal_type(b)  # E: revealed type: Unknown | None
