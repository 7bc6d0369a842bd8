# Instances of a class whose whole hierarchy declares `__slots__` (without `__dict__`) can
# only be given the declared names; `__dict__` among the slots or an overriding
# `__setattr__` lifts the restriction.


class Point:
    __slots__ = ("x", "y")

    def __init__(self) -> None:
        self.x = 1
        self.y = 2


def write_point(p: Point) -> None:
    p.x = 3
    p.z = 4  # E: Object of class `Point` has no attribute `z` (not declared in `__slots__`)


class Point3(Point):
    __slots__ = ("z",)

    def __init__(self) -> None:
        super().__init__()
        self.z = 0


def write_point3(p: Point3) -> None:
    p.z = 1
    p.w = 2  # E: Object of class `Point3` has no attribute `w` (not declared in `__slots__`)


class WithDict:
    __slots__ = ("a", "__dict__")


def write_with_dict(w: WithDict) -> None:
    w.b = 1  # E: Object of class `WithDict` has no attribute `b`
    # !E: not declared in `__slots__`


class Dynamic:
    __slots__ = ("a",)

    def __setattr__(self, name: str, value: object) -> None: ...


def write_dynamic(d: Dynamic) -> None:
    d.other = 1
