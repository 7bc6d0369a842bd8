# A condition whose outcome its type already decides is reported where it is tested: in `if`,
# `elif` and `while` tests and in asserts.


def g() -> None: ...


class C: ...


def tests(x: int | None, always_none: None) -> None:
    if x is None:
        if x:  # E: `None` used as condition. It's equivalent to `False`
            pass
    if always_none:  # !E: used as condition
        pass
    if g:  # E: Function object `g` used as condition. It's equivalent to `True`
        pass
    elif C:  # E: Class name `C` used as condition. It's equivalent to `True`
        pass
    while 0:  # E: Integer literal used as condition. It's equivalent to `False`
        pass
    assert "message"  # E: String literal used as condition. It's equivalent to `True`
    if x:  # !E: used as condition
        pass


def never_taken(x: int) -> None:
    # A branch whose test is false by itself is never bound, but its test is still a condition.
    if 0:  # E: Integer literal used as condition. It's equivalent to `False`
        pass
    if x:
        pass
    elif "":  # E: String literal used as condition. It's equivalent to `False`
        pass
    if False:  # !E: used as condition
        pass
