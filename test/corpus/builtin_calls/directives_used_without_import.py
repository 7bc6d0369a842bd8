# `reveal_type` and `assert_type` used without an import still do their work, after saying
# where they come from.
def f(x: int | None) -> None:
    if x is not None:
        # E: `reveal_type` must be imported from `typing` for runtime usage
        reveal_type(x)  # E: revealed type: int
    # E: `assert_type` must be imported from `typing` for runtime usage
    assert_type(x, int)  # E: assert_type(int | None, int) failed
    y: int | None = reveal_type(x)  # E: must be imported # E: revealed type: int | None
