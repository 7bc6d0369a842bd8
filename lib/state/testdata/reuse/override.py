from dep import helper, Box

top: int = "s"
items = []
G = 0

def first(x: int) -> int:
    y = x + 1
    return y

def guess():
    return 1.0

def fill() -> None:
    items.append(1.0)

def setg() -> None:
    global G
    G = 1

def outer(a: int) -> int:
    def inner(b: int) -> int:
        return b * 2
    return inner(a)

def lam(xs: list[int]) -> list[int]:
    return sorted(xs, key=lambda o: -o)

def ping(n):
    return pong(n)

def pong(n):
    return ping(n - 1) if n else 0

class C:
    attr: int = 0

    def m(self, v: int) -> str:
        self.k = 1.0
        s = str(v)
        return s

    def n(self) -> int:
        """Count."""
        q: str = 1
        return self.m(1).count("a") + Box().size

    @property
    def p(self) -> int:
        return self.attr + 1

def last() -> None:
    z = first(2)
    w: int = helper(z)
    g = guess()
    reveal_type(g)

class Base:
    def items(self, a: int) -> int:
        return a

class Derived(Base):
    def items(self, a: str) -> str:
        """Doc."""
        b = a
        return b

    def other(self) -> int:
        return 1
