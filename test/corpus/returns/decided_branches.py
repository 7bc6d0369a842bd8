# Branch tests whose value a declaration fixes decide which branches can run: `Final`
# constants, parameters and calls declared to return a literal. Inferred values decide
# nothing.
from typing import Final, Literal

DEBUG: Final = False
VERBOSE: bool = False
inferred = False


def never_true() -> Literal[False]:
    return False


def plain() -> bool:
    return True


def by_constant() -> int:
    if DEBUG:
        return 1  # E: This code is unreachable
    return 2


def by_call() -> int:
    if never_true():
        return 1  # E: This code is unreachable
    return 2


def undecided(flag: bool) -> int:
    if VERBOSE:
        return 1
    if inferred:
        return 2
    if plain():
        return 3
    if flag:
        return 4
    return 5


def by_parameter(flag: Literal[True]) -> int:
    if not flag:
        return 1  # E: This code is unreachable
    return 2
