from dataclasses import dataclass

class Desc:
    def __get__(self, obj: object, owner: object) -> int:
        return 1

    def __set__(self, obj: object, v: int) -> None:
        pass

class U:
    du: Desc | None = None

def early(f: "F") -> None:
    reveal_type(f.a)
    reveal_type(f.b)
    reveal_type(f.o)
    reveal_type(f.k)

class F:
    a: int | str

    def __init__(self) -> None:
        self.b = 1

    def setup(self) -> None:
        self.c = [1]
        self.t, self.u = 1, 2
        self.h = None
        self.f = 0
        self.k = 0
        self.q = 0
        self.g = 0

    def edited(self, v: int) -> int:
        self.a = 3
        self.b = "s"
        self.g = 1
        self.c += [2]
        for self.f in range(3):
            pass
        [0 for self.k in range(2)]
        with open("x") as self.h:
            pass
        self.t, m = 1, 2
        n = 1
        return v

    def nested(self) -> None:
        def inner() -> None:
            self.q = 1.0

    def other(self) -> None:
        self.o = 1

    dd = Desc()

    @property
    def p(self) -> int:
        return 1

    @p.setter
    def p(self, v: int) -> None:
        px = 1

class Late:
    def __get__(self, obj: object, owner: object) -> str:
        return ""

class G:
    dl = Late()

@dataclass
class D:
    x: int = 0
    y: str = ""

    def edited_d(self) -> None:
        z = 1

class S:
    __slots__ = ("sa", "sb")

    def __init__(self) -> None:
        self.sa = 1

    def edited_s(self) -> None:
        self.sb = 2

def later(f: F, d: D, s: S) -> None:
    reveal_type(f.b)
    reveal_type(f.c)
    reveal_type(f.f)
    reveal_type(f.k)
    reveal_type(f.h)
    reveal_type(f.t)
    reveal_type(f.u)
    reveal_type(f.q)
    reveal_type(f.g)
    reveal_type(f.o)
    reveal_type(f.p)
    reveal_type(D(1, "a"))
    reveal_type(d.y)
    reveal_type(s.sa)
    reveal_type(f.dd)
    reveal_type(U().du)
    reveal_type(G().dl)
    f.dd = "no"
    F.dd = 2
    bad: str = f.o
    worse: int = f.b
    f.p = "no"
