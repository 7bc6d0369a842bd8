# An assertion narrows the code after it to its test being true; its message is read with the
# test false, and what the message binds is gone after the statement. An assertion whose test
# is statically false ends the flow, as a `raise` does.
import sys
from typing import reveal_type


def narrowed_after(x: int | str) -> None:
    assert isinstance(x, int), reveal_type(x)  # E: revealed type: str
    reveal_type(x)  # E: revealed type: int


def message_sees_the_failed_test(x: int | None) -> None:
    assert x is not None, x.real  # E: Object of class `NoneType` has no attribute `real`
    reveal_type(x)  # E: revealed type: int


def message_bindings_are_discarded(t: int) -> int:
    assert t, (y := 1)
    return y  # E: `y` is uninitialized


def false_test_ends_the_flow() -> int:
    assert False


def false_version_test_ends_the_flow() -> int:
    assert sys.version_info < (2, 0)


def undecided_test_goes_on(flag: bool) -> int:  # E: Function declared to return `int` but is missing an explicit `return`
    assert flag
