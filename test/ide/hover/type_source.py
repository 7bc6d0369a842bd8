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


# The line quotes the test as Python: on one line, backticks as apostrophes, cut at 80
# characters.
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
#       ^ hover: : `v in ("a_long_literal_one", "a_long_literal_two", "a_long_literal_three", "a_...`
