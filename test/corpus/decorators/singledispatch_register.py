# Implementations registered on a `functools.singledispatch` function must handle a subtype of
# what the fallback's first parameter takes, in every form `register` is used.
from functools import singledispatch
from typing import reveal_type


@singledispatch
def show(x: int) -> str:
    return str(x)


# A bare decorator takes the type from the implementation's first positional parameter.
@show.register
def _(x: bool) -> str:
    return ""


@show.register  # E: Dispatch type `str` is not a subtype of fallback first argument type `int`
def _text(x: str) -> str:
    return x


# A decorator factory takes the type it is given; the implementation keeps its own type.
@show.register(bool)
def _flag(x: bool, spaced: bool = False) -> str:
    return ""


reveal_type(_flag)  # E: revealed type: (x: bool, spaced: bool = False) -> str


@show.register(bytes)  # E: Dispatch type `bytes` is not a subtype of fallback first argument type `int`
def _raw(x: bytes) -> str:
    return ""


def impl(x: str) -> str:
    return x


def bool_impl(x: bool) -> str:
    return ""


def keyword_only(*, x: str) -> str:
    return x


def explicit_calls() -> None:
    # The class given is what is checked, not the implementation's parameter.
    show.register(str, impl)  # E: Dispatch type `str` is not a subtype of fallback first argument type `int`
    show.register(bool, impl)
    show.register(cls=str)  # E: Dispatch type `str` is not a subtype of fallback first argument type `int`
    show.register(impl)  # E: Dispatch type `str` is not a subtype of fallback first argument type `int`
    # Registering an implementation alone has the type the declared `register` gives it.
    reveal_type(show.register(bool_impl))  # E: revealed type: (...) -> str
    reveal_type(show.register(bool)(impl))  # E: revealed type: (x: str) -> str
    # Nothing to check on an implementation that takes no positional argument.
    show.register(keyword_only)


@singledispatch
def anything(x: object) -> None: ...


anything.register(str)
anything.register(list)


@anything.register
def _any(x: dict[str, int]) -> None: ...


def calls() -> None:
    # Any type is accepted in the dispatch position.
    reveal_type(show(b"x"))  # E: revealed type: str
    anything(1)
