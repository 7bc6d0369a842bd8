# A value known only to be a class (an instance of `type`) narrows under `issubclass` as a
# class object of any class does.
from typing import Any, reveal_type


class Filter:
    name: str = ""


def pick(x: object, items: list[Any], cls: type) -> None:
    if isinstance(x, type) and issubclass(x, Filter):
        reveal_type(x)  # E: revealed type: type[Filter]
        reveal_type(x.name)  # E: revealed type: str
    for item in items:
        if isinstance(item, type) and issubclass(item, Filter):
            reveal_type(item.name)  # E: revealed type: str
    if issubclass(cls, Filter):
        reveal_type(cls)  # E: revealed type: type[Filter]
