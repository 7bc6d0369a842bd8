class Store:
    def save(self) -> None:
        """Writes the store; see :meth:`load` and :class:`pkg.Other`, or :func:`missing`."""

    def load(self) -> None:
        pass


Store().save()
#       ^ hover: see [load](file://
#       ^ hover: main.py#L5,9) and `pkg.Other`, or `missing`.


def plain() -> None:
    """Calls :func:`helper` of this module's scope, which is no member: a code span."""


plain()
# ^ hover: Calls `helper` of


def blank() -> None:
    """   """


blank()
# ^ !hover: ---


class Made:
    """Made by hand."""

    def __init__(self, size: int) -> None:
        pass


Made(1)
# ^ hover: Made by hand.


def sized(x: int) -> None:
    """Sizes.

    Args:
        x: the size.
    """


# A keyword argument shows no docstring of its own: its parameter section follows a single rule.
sized(x=1)
#     ^ hover: x: int\n```\n---\n**Parameter `x`**\nthe size.


# A method defined again is documented by the docstring one of its definitions has, and an
# attribute by the string that follows its assignment in the class body.
class Redefined:
    count = 0
    """How many."""

    def run(self) -> int:
        return 1

    def run(self) -> int:
        """Runs once more."""
        return 2

    def stop(self) -> int:
        """Stops first."""
        return 1

    def stop(self) -> int:
        return 2


Redefined().run()
#           ^ hover: Runs once more.
Redefined().stop()
#           ^ hover: Stops first.
Redefined().count
#           ^ hover: How many.
