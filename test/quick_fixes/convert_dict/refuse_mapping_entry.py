#@ refuse: Create
def f(other: dict[str, int]) -> None:
    print({"a": 1, **other, "b": «»2})
