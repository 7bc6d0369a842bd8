# Takes from pkg.shapes names its `__all__` does not list, and the name of a renamed import:
# they are part of that module's interface all the same.
from pkg.shapes import UNLISTED, Point, Square, codec


def describe() -> str:
    return codec.dumps([UNLISTED, Point(1, 2, 3), Square().area()])
