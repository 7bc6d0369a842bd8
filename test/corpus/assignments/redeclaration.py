# Annotating a name a second time with a different type is an error; repeating the same
# annotation is allowed.


def f() -> None:
    x: int = 1
    x: int = 2
    y: int = 1
    y: str = "a"  # E: `y` cannot be annotated with `str`, it is already defined with type `int`
