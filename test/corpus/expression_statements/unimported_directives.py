# `reveal_type` and `assert_type` used without their import still act as the directives (after
# the error asking for the import), so their statements are not unused call results either.


def count() -> int:
    return 1


def directives() -> None:
    x = count()
    # E: `reveal_type` must be imported from `typing` for runtime usage
    reveal_type(x)  # E: revealed type: int
    assert_type(x, int)  # E: `assert_type` must be imported from `typing` for runtime usage
    count()  # E: Result of call expression is of type `int` and is not used
