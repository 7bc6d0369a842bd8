from typing import TypeVar


class C:
    @property
    def p(self) -> int:
        return 1

    @p.setter
    def p(self, v: int) -> None:
        pass

    q = p


class D(C):
    @property
    def p(self) -> int:
        return super().p

    def reset(self) -> None:
        super().p = 0


T = TypeVar("T", bound=C)


def use(t: T, k: type[C], u: D | T) -> None:
    print(t.p)
    t.p = 1
    print(t.q)
    print(C.p)
    print(k.p)
    print(u.p)
    print(u.q)
