# A dict built from a display with string keys takes other string keys of its value type,
# on writes and deletes as on reads.


def settings(url: str, n: int) -> None:
    d = {"a": "x", "b": url}
    d["c"] = url  # !E: does not have key
    d["e"] = n  # E: `int` is not assignable to dict key `e` with type `str`
    del d["c"]  # !E: does not have key
