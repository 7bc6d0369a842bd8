class Base:
    @property
    def x(self) -> int:
        return 1

    @x.setter
    def x(self, v: int) -> None:
        pass


class Child(Base):
    pass


class Other:
    @property
    def x(self) -> int:
        return 2


class Plain:
    x = 3


def use(c: Child, u: Child | Other, o: Other, p: Child | Plain) -> None:
    c.x = 3
    print(c.x)
    print(u.x)
    o.x = 4
    print(p.x)
