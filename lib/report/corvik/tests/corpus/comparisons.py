def compare(a: int, b: int, c: int, d: dict[str, int]) -> None:
    a < b < c
    "k" in d
    a + b
