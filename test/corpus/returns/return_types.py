# Returned values must fit the declared return type; a function that can reach its end
# implicitly returns `None`.
from typing import NoReturn


def good(n: int) -> int:
    return n


def bad(s: str) -> int:
    return s  # E: Returned type `str` is not assignable to declared return type `int`


def bad_optional(n: int | None) -> int:
    return n  # E: Returned type `int | None` is not assignable to declared return type `int`


def missing(n: int) -> int:  # E: Function declared to return `int` but is missing an explicit `return`
    n + 1


def some_paths(flag: bool) -> str:  # E: Function declared to return `str`, but one or more paths are missing an explicit `return`
    if flag:
        return "yes"


def all_paths(flag: bool) -> str:
    if flag:
        return "yes"
    else:
        return "no"


def raises_at_end(n: int) -> int:
    if n > 0:
        return n
    raise ValueError("negative")


def fail() -> NoReturn:
    raise RuntimeError()


def ends_in_noreturn_call(n: int) -> int:
    if n > 0:
        return n
    fail()


def optional_result(flag: bool) -> int | None:
    if flag:
        return 1


def procedure() -> None:
    return


def bare_return_in_int_function() -> int:
    return  # E: Returned type `None` is not assignable to declared return type `int`
