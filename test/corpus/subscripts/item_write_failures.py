# A write or a deletion through a subscript that the container does not support reads as an
# error of that operation, naming the container.


def writes(t: tuple[int, ...], xs: list[int], n: int, d: dict[str, list[float]]) -> None:
    t[0] = 1  # E: Cannot set item in `tuple[int, ...]`
    xs[0] = "a"  # E: Cannot set item in `list[int]`
    n[0] = 1  # E: Cannot set item in `int`
    xs[0] = 2
    # The value is read against the item type the container takes.
    d["k"] = [1]


def deletes(t: tuple[int, ...], xs: list[int]) -> None:
    del t[0]  # E: Cannot delete item in `tuple[int, ...]`
    del xs["a"]  # E: Cannot delete item in `list[int]`
    del xs[0]
