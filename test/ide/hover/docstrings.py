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
