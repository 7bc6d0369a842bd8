from typing import Optional


class Box:
    pass


def f(x: Optional[int], b: Box) -> None:
    if x is not None:
        print(x)
#             ^ hover: Narrowed by condition at [9:17](
#             ^ hover: main.py#L9,17): `None`
    print(b)
#         ^ hover: Go to [Box](file://
#         ^ hover: main.py#L4,7)


items = []
items.append(1)
print(items)
#      ^ hover: Inferred from first use at [19:1](
#      ^ hover: main.py#L19,1): `items.append(1)`
