# A value whose type is a constrained type variable writes and deletes items through each
# constraint's `__setitem__` and `__delitem__`, as it calls their methods by name.
from typing import Any, Generic, TypeVar

K = TypeVar("K")


class Box(Generic[K]):
    def __setitem__(self, key: K, value: int, /) -> None: ...


ListOrDict = TypeVar("ListOrDict", list, dict)
Boxes = TypeVar("Boxes", Box[str], Box[int])
Pair = TypeVar("Pair", dict[str, int], list[int])


def escape_all(obj: ListOrDict, key: Any, value: str) -> ListOrDict:
    obj[key] = value
    del obj[key]
    obj.__setitem__(key, value)
    return obj


def fill(b: Boxes, key: Any) -> None:
    b[key] = 1


def wrong_key(p: Pair) -> None:
    # E: Cannot set item in `Pair`\n  No matching overload found for function `list.__setitem__`
    p["a"] = 1
