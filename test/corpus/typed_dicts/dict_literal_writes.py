# Writes into a dict built from a literal with string keys.


def f(x: int, s: str) -> None:
    d = {"a": x, "b": s}
    d["a"] = 2
    d["b"] = b"x"  # E: is not assignable to dict key `b` with type `str`
