# The capitalised aliases that `typing` and `typing_extensions` keep for builtins and
# `collections` classes stand for those classes: annotations written with them read as the
# real class, spelled as that class is (`DefaultDict` is `defaultdict`, `OrderedDict` stays).
import typing_extensions
from typing import (
    ChainMap,
    Counter,
    DefaultDict,
    Deque,
    Dict,
    FrozenSet,
    List,
    OrderedDict,
    Set,
    reveal_type,
)


def builtins_forms(a: List[int], b: Dict[str, int], c: Set[int], d: FrozenSet[int]) -> None:
    reveal_type(a)  # E: revealed type: list[int]
    reveal_type(b)  # E: revealed type: dict[str, int]
    reveal_type(c)  # E: revealed type: set[int]
    reveal_type(d)  # E: revealed type: frozenset[int]


def collections_forms(
    a: Deque[int],
    b: Counter[str],
    c: ChainMap[str, int],
    d: DefaultDict[str, int],
    e: OrderedDict[str, int],
) -> None:
    reveal_type(a)  # E: revealed type: deque[int]
    reveal_type(b)  # E: revealed type: Counter[str]
    reveal_type(c)  # E: revealed type: ChainMap[str, int]
    reveal_type(d)  # E: revealed type: defaultdict[str, int]
    reveal_type(e)  # E: revealed type: OrderedDict[str, int]


def extension_forms(
    a: typing_extensions.DefaultDict[str, int], b: typing_extensions.Deque[int]
) -> None:
    reveal_type(a)  # E: revealed type: defaultdict[str, int]
    reveal_type(b)  # E: revealed type: deque[int]


# A value of the alias is the class object itself.
reveal_type(List)  # E: revealed type: type[list]
reveal_type(DefaultDict)  # E: revealed type: type[defaultdict]
