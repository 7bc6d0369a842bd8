from typing import Optional


class Box:
    pass


def f(x: Optional[int], b: Box) -> None:
    if x is not None:
        print(x)
#             ^ hover: Narrowed by condition at [9:17](
#             ^ hover: main.py#L9,17): `x is not None`
    print(b)
#         ^ hover: Go to [Box](file://
#         ^ hover: main.py#L4,7)


items = []
items.append(1)
print(items)
#      ^ hover: Inferred from first use at [19:1](
#      ^ hover: main.py#L19,1): `items.append(1)`


# The line quotes the test as Python: on one line, backticks as apostrophes, an operand
# longer than 80 characters cut (the words around it stay whole).
def g(v: int | str | None, w: object) -> None:
    if isinstance(v, int):
        v
#       ^ hover: : `isinstance(v, int)`
    if v:
        v
#       ^ hover: : `v`
    if v is not None and v != "`q`":
        v
#       ^ hover: : `v is not None and v != "'q'"`
    if v in ("a_long_literal_one", "a_long_literal_two", "a_long_literal_three",
             "a_long_literal_four"):
        v
#       ^ hover: : `v in ("a_long_literal_one", "a_long_literal_two", "a_long_literal_three", "a_long_...`


# Every kind of test is quoted as the Python it reads as, on the side it narrows: the false
# side negated, and facts about an attribute or key written from the name.
from typing import Callable, TypeGuard


class Node:
    a: int | None
    f: int


def is_text(v: object) -> TypeGuard[str]:
    return isinstance(v, str)


def h(v: int | str | None, n: Node, d: dict[str, int | None], t: tuple[int, ...],
      fn: Callable[[], int] | int, o: object) -> None:
    if isinstance(v, int):
        pass
    else:
        v
#       ^ hover: : `not isinstance(v, int)`
    if callable(fn):
        fn
#       ^ hover: : `callable(fn)`
    if n.a:
        n
#       ^ hover: : `n.a`
    if not n.a:
        n
#       ^ hover: : `not n.a`
    if d['k'] is not None:
        d
#       ^ hover: : `d["k"] is not None`
    if type(v) is int:
        v
#       ^ hover: : `type(v) == int`
    if "k" in d:
        d
#       ^ hover: : `"k" in d`
    if hasattr(o, "f"):
        o
#       ^ hover: : `hasattr(o, "f")`
    if getattr(o, "f"):
        o
#       ^ hover: : `getattr(o, "f")`
    if len(t) > 2:
        pass
    else:
        t
#       ^ hover: : `len(t) <= 2`
    if is_text(v):
        v
#       ^ hover: : `is_text(v)`
    if v == "k" in d:
        v
#       ^ hover: : `v == "k"`
#       ^ !hover: in d`


# A hovered attribute quotes the test from its base name too, negated on the false side;
# white space of any kind (here two no-break spaces) is one blank.
def at(n: Node, v: str) -> None:
    if n.a is not None:
        pass
    else:
        n.a
#         ^ hover: : `n.a is None`
    if v == "p  q":
        v
#       ^ hover: : `v == "p q"`


class Crate:
    pass


# Every class a type names, innermost first, each once.
def h(m: dict[Box, list[Crate | Box]]) -> None:
    m
#   ^ hover: Go to [Box](file://
#   ^ hover: main.py#L4,7) | [Crate](file://


# A TypedDict of a class and an enum member's literal name their classes too.
from enum import Enum
from typing import Literal, TypedDict


class Movie(TypedDict):
    name: str


class Color(Enum):
    RED = 1


def k(m: Movie, c: Literal[Color.RED]) -> None:
    print(m)
#         ^ hover: Go to [Movie](file://
    print(c)
#         ^ hover: Go to [Color](file://
