from typing import Generic, TypeVar

T = TypeVar("T")
items = []

def first(a: int) -> int:
    """Like lambda a: a + 1."""
    y = a + 1
    return y

class Base:
    def edited(self, v: int) -> int:
        x = v + 1
        x += 1
        return x

    def helper(self) -> "Later":
        return Later()

    def guess(self):
        return 1.0

    @property
    def prop(self) -> int:
        return self.edited(1) + first(2)

class Child(Base):
    def edited(self, v: int) -> int:
        return v

    def use(self):
        return self.helper(), self.guess(), self.prop

class Later:
    attr: int = 0

def make():
    return Later()

def inferred():
    return Base().edited(2), Child().use()

key_of = lambda o: o.attr
items.append(Later())
reveal_type(items)
reveal_type(key_of)
bad: int = "s"
other: str = make()
first("no")
