# After a dot the list holds what the object inherits from `object` too, not just its own
# members: an instance, a class object, and a member typed in the middle of an edit.
class Box:
    width: int = 1

    def __init__(self) -> None:
        self.depth = 2


def use(b: Box, n: int) -> None:
    b.
#     ^ complete: width, depth, __repr__, __eq__, __class__, __doc__
    Box.
#       ^ complete: width, __init_subclass__, __subclasshook__
    n.
#     ^ complete: bit_length, __repr__, __class__
    b.wi
#       ^ complete: width, __setattr__


def expected(b: Box) -> None:
    x: int = b.
#              ^ complete: width, __sizeof__
