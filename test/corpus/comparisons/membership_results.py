# What `__contains__` gives is turned into a bool, so it must be usable as a condition; a
# call that already failed reports only its own error.
class NoBool:
    __bool__ = None


class Truthy:
    def __bool__(self) -> bool: ...


class Bad:
    def __contains__(self, x: int) -> NoBool: ...


class Mixed:
    def __contains__(self, x: int) -> Truthy | NoBool: ...


class Fine:
    def __contains__(self, x: int) -> Truthy: ...


def use(bad: Bad, mixed: Mixed, fine: Fine) -> None:
    1 in bad  # E: The `__bool__` attribute of `NoBool` has type `Unknown | None`, which is not callable
    1 not in mixed  # E: The `__bool__` attribute of `NoBool` has type `Unknown | None`, which is not callable
    1 in fine
    "a" in bad  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int` in function `Bad.__contains__`
