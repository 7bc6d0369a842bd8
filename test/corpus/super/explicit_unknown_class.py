# `super(type(x), x)` names a class object known only at run time: nothing is reported, and the
# lookup is unknown.
from typing import Any, reveal_type


class Base:
    def f(self) -> int: ...


class Child(Base):
    pass


def unknown(x: Any, c: Child, t: type[Child]):
    reveal_type(super(type(x), x))  # E: revealed type: Unknown
    super(type(c), c).f()  # !E: Expected first argument
    super(t, c)  # !E: Expected first argument
    super(c, c)  # E: Expected first argument to `super` to be a class object
