# A function annotated by a type comment shows its signature like an annotated one, and a name
# inside a comment hovers as in an annotation.
from typing import List, Optional


class Item:
    pass


def pick(items, default=None):
    # type: (List[Item], Optional[Item]) -> Item
    return items[0]


pick([])
#^ hover: (function) pick: def pick(
#^ hover:     items  : list[Item],
#^ hover:     default: Item | None = None
#^ hover: ) -> Item: ...


def merge(left,  # type: List[int]
          right,  # type: List[int]
          ):
    # type: (...) -> List[int]
    return left + right
#          ^ hover: (parameter) left: list[int]


merge
#^ hover: def merge(

found = []  # type: List[Item]
#                        ^ hover: (class) Item
found
#^ hover: (variable) found: list[Item]
