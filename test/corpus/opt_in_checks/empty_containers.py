# An empty container whose element type nothing in its scope tells is reported once, at the
# container itself (not at the name it is bound to or the statement that uses it), with a
# hint for the fix. A container whose later use fixes its element type is not reported.


def returned() -> object:
    items = []  # E: Cannot infer type of empty container; it will be treated as containing `Any`\n  Consider adding a type annotation or initializing with a non-empty value
    return items


def in_a_tuple() -> None:
    # E: Cannot infer type of empty container
    # E: Cannot infer type of empty container
    pair = [], {}
    del pair


def printed() -> None:
    table = {}  # E: Cannot infer type of empty container
    print(table)


def learned() -> list[int]:
    items = []
    items.append(1)
    return items


def annotated() -> None:
    items: list[int] = []
    print(items)


def filled() -> None:
    items = [1]
    print(items)
