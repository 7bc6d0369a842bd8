# An `except` clause is unreachable when earlier clauses of the same `try` already catch every
# exception it names. Only classes written as such count as caught: a value of type `type[C]`
# (a parameter, a call's result) may hold a subclass of C, so a later clause for C still runs.
from typing import Any


class AppError(Exception): ...


class NotFound(AppError): ...


def make_error() -> type[ValueError]: ...


def written_classes() -> None:
    try:
        pass
    except KeyError:
        pass
    except TypeError:
        pass
    # E: This `except` clause is unreachable, because earlier clauses already catch every
    #  exception it matches
    except (KeyError, TypeError):
        pass
    try:
        pass
    except AppError:
        pass
    # E: This `except` clause is unreachable, because an earlier clause already catches `AppError`
    except NotFound:
        pass
    # E: This `except` clause is unreachable, because an earlier clause already catches `AppError`
    except (NotFound, AppError):
        pass
    # E: `AppError` is already caught earlier in this `try` statement, so it never matches here
    except (KeyError, AppError):
        pass


def classes_held_in_values(kind: type[ValueError], other: Any) -> None:
    try:
        pass
    except kind:
        pass
    except ValueError:  # !E: unreachable
        pass
    try:
        pass
    except make_error():
        pass
    except ValueError:  # !E: unreachable
        pass
    try:
        pass
    except (ValueError, other):
        pass
    # E: This `except` clause is unreachable, because an earlier clause already catches `ValueError`
    except ValueError:
        pass
    try:
        pass
    except ValueError:
        pass
    # A clause that names a value of type `type[C]` is checked against the earlier ones.
    # E: This `except` clause is unreachable, because an earlier clause already catches `ValueError`
    except kind:
        pass
