# A class member is looked up by its name wherever that name comes from: the code's own
# literal (construction's `__init__`), an attribute's name and a `getattr` constant. Each
# source must reach the same member, the inherited one here.


class Base:
    def __init__(self) -> None:
        pass

    def run(self) -> int:
        return 1


class Child(Base):
    pass


def by_each_source(c: Child) -> None:
    Child()
    c.__init__()
    getattr(c, "__init__", None)
    c.run()
    getattr(c, "run", None)


def again_after(c: Child) -> None:
    getattr(c, "run", None)
    c.run()
    Child()
