# `except` clauses catch instances of the named classes; `except*` binds an exception group;
# raised values must be exceptions.
from typing import reveal_type


def handlers(flag: bool) -> None:
    try:
        pass
    except (ValueError, TypeError) as e:
        reveal_type(e)  # E: revealed type: TypeError | ValueError
    except KeyError as k:
        reveal_type(k)  # E: revealed type: KeyError
    except int:  # E: Invalid exception class: `int` does not inherit from `BaseException`
        pass


def groups() -> None:
    try:
        pass
    except* ValueError as eg:
        reveal_type(eg)  # E: revealed type: ExceptionGroup[ValueError]
    except* ExceptionGroup:  # E: Exception handler annotation in `except*` clause may not extend `BaseExceptionGroup`
        pass


def raises(n: int) -> None:
    if n == 0:
        raise ValueError
    if n == 1:
        raise ValueError("x") from None
    if n == 2:
        raise 1  # E: Expression `1` has type `Literal[1]`, expected `BaseException`
    raise ValueError from 1  # E: Expression `1` has type `Literal[1]`, expected `BaseException` or `None`
