# Only type expressions may be used as annotations.


def f(
    a: 1,  # E: Number literal cannot be used in annotations
    b: [int],  # E: List literal cannot be used in annotations
    c: int | str,
) -> None:
    pass


def g(x: list[int, str]) -> None:  # E: Expected 1 type argument for `list`, got 2
    pass


def h(x: "undefined_name") -> None:  # E: Could not find name `undefined_name`
    pass


value = 3


def k(x: value) -> None:  # E: Expected a type form, got instance of # E: `value` is not a valid type alias: Number literal cannot be used in annotations
    pass
