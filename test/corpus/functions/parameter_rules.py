# What a definition's parameters may declare.
from typing import Callable, ParamSpec, TypedDict, Unpack

P = ParamSpec("P")


def dunder_positional(__a: int, b: int) -> None: ...


def dunder_after_normal(a: int, __b: int) -> None: ...  # E: Positional-only parameter `__b` cannot appear after keyword parameters


def dunder_name_kept(__a__: int, b: int) -> None: ...


def calls() -> None:
    dunder_positional(1, b=2)
    dunder_positional(__a=1, b=2)  # E: `__a`
    dunder_name_kept(__a__=1, b=2)


def args_only(f: Callable[P, int], *args: P.args) -> None: ...  # E: `ParamSpec` *args and **kwargs must be used together


def keyword_after_args(f: Callable[P, int], *args: P.args, k: int, **kwargs: P.kwargs) -> None: ...  # E: Keyword-only parameter `k` may not appear after ParamSpec args parameter


def forwarding(f: Callable[P, int], *args: P.args, **kwargs: P.kwargs) -> int:
    return f(*args, **kwargs)


def p_not_in_scope(*args: P.args) -> None: ...  # E: Expected a type form, got instance of `ParamSpecArgs`


class Options(TypedDict):
    a: int


def overlapping(a: int, **kwargs: Unpack[Options]) -> None: ...  # E: TypedDict key 'a' in **kwargs overlaps with parameter 'a'


def not_overlapping(a: int, /, **kwargs: Unpack[Options]) -> None: ...
