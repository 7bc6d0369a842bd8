# A function cannot fall off the end of its body after a statement that never completes: the
# statements after a `return`, a `raise`, an `if` whose branches all return, a `try` that
# returns on every path or a `while True:` without `break` are never reached, so they ask for
# no `return` of their own. A statement that may complete still does.
import contextlib
import sys
from typing import reveal_type


def after_return(x: int) -> int:
    return x
    print("unreachable")


def after_branches(x: int) -> int:
    if x:
        return 1
    else:
        return 2
    x += 1


def after_loop(x: int) -> int:
    while True:
        return x
    print("after")


def after_try(x: int) -> int:
    try:
        return x
    except ValueError:
        raise
    x = 2


def after_version_test(x: int) -> int:
    if sys.version_info >= (3, 8):
        return x
    x = 1


def in_a_branch(x: int) -> int:
    if x:
        return 1
        print("unreachable")
    else:
        raise ValueError()
        x = 2


def may_complete(x: int) -> int:  # E: Function declared to return `int`, but one or more paths are missing an explicit `return`
    if x:
        return 1
    x += 1


def handler_completes(x: int) -> int:  # E: Function declared to return `int`, but one or more paths are missing an explicit `return`
    try:
        return x
    except ValueError:
        pass
    x = 2


# A statement the types show never completes ends the body as well: a `with` whose manager
# lets no exception pass and whose body returns, an `if` whose branches end in calls that never
# return. A `with` whose manager may swallow the exception still falls through.


def after_with(path: str) -> int:
    with open(path):
        return 1
    print("unreachable")


def after_exits(x: int) -> int:
    if x:
        sys.exit(1)
    else:
        sys.exit(2)
    x = 2


def after_suppressing_with(x: int) -> int:  # E: Function declared to return `int`, but one or more paths are missing an explicit `return`
    with contextlib.suppress(ValueError):
        return x
    x = 2


def inferred_after_with(path: str):
    with open(path):
        return 1
    print("unreachable")


reveal_type(inferred_after_with(""))  # E: revealed type: Literal[1]
