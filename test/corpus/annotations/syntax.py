# An annotation is a type expression: operators, literals and calls other than `|` are refused.


def f(
    a: 1 + 2,  # E: Binary operation `+` cannot be used in annotations
    b: (int, str),  # E: Tuple literal cannot be used in annotations
    c: True,  # E: Bool literal cannot be used in annotations
    d: int if int else str,  # E: If expression cannot be used in annotations
    e: {},  # E: Dict literal cannot be used in annotations
    g: type(None),  # E: Function call cannot be used in annotations. Did you mean `None`?
    h: int | None,
    i: "int | None",
) -> None:
    pass


def annotated_subscripts(d: dict[str, int]) -> None:
    # An annotated subscript is refused at its annotation; the value is still stored.
    d[
        "k"
    ]: int = 1  # E: Subscripts should not be annotated
    d["j"]: int = 2  # E: Subscripts should not be annotated
