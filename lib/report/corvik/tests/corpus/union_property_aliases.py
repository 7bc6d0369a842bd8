class A:
    @property
    def p(self) -> int:
        return 1

    q = p


class B:
    def get(self) -> int:
        return 2

    def put(self, v: int) -> None:
        pass

    q = property(get, put)


class E(A):
    pass


class F:
    @property
    def q(self) -> int:
        return 3

    @q.setter
    def q(self, v: int) -> None:
        pass


def use(x: A | B, y: A | E, z: A | None, w: A | int, v: A | F) -> None:
    print(x.q)
    print(y.q)
    print(z.q)
    print(w.q)
    print(v.q)
    x.q = 1
    v.q = 2
