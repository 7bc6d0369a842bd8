# An item write reads its value on its own before it tries the container's `__setitem__`; what
# that reading reports is reported once and in full, whether the write takes the value as it is
# or reads it again against the parameter. A parameter default is read the same way.
from typing_extensions import deprecated


@deprecated("Use new_value instead")
def old_value() -> int:
    return 0


def takes_str(s: str) -> int:
    return 0


d: dict[str, int] = {}
d["a"] = old_value()  # E: `old_value` is deprecated\n  Use new_value instead
d["b"] = takes_str(1)  # E: Argument `Literal[1]` is not assignable to parameter `s` with type `str` in function `takes_str`
# E: Cannot set item in `dict[str, int]`\n  Argument `list[int]` is not assignable to parameter `value`
d["c"] = [old_value()]  # E: `old_value` is deprecated


def f(x: int = old_value(), y: list[int] = [old_value()]) -> None: ...  # E: `old_value` is deprecated  # E: `old_value` is deprecated
