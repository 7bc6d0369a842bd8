class C:
    @property
    def p(self) -> int:
        return 1

    @property
    def s(self) -> int:
        return 2

    @s.setter
    def s(self, v: int) -> None:
        pass

    q = p
    r = s


class D(C):
    pass


def use(c: C, d: D) -> None:
    print(c.q)
    print(d.q)
    c.q = 1
    c.r = 2
    c.s = 3
