from typing import overload


class OnlyClass:
    @classmethod
    def create(cls): ...

    def m(cls):
        return cls.create()

    m = classmethod(m)


class SharedRead:
    @classmethod
    def create(cls): ...

    def m(cls):
        return cls.create()

    alias = m
    m = classmethod(m)


class PlainHelper:
    def create(self): ...

    def m(cls):
        return cls.create()

    alias = m
    m = classmethod(m)


class ReturnsReceiver:
    def m(cls):
        return cls

    m = classmethod(m)


class OtherUses:
    def passed(cls):
        print(cls)

    def assigned(cls):
        cls.x = 1

    def captured(cls):
        return [cls.a for _ in ()]

    x1 = passed
    x2 = assigned
    x3 = captured
    passed = classmethod(passed)
    assigned = classmethod(assigned)
    captured = classmethod(captured)


class Overloaded:
    @overload
    def m(cls, x: int) -> int: ...
    @overload
    def m(cls, x: str) -> str: ...
    def m(cls, x):
        return x

    m = classmethod(m)


class Static:
    @staticmethod
    def m(x): ...

    m = classmethod(m)


class Conditional:
    def m(cls): ...

    if True:
        m = classmethod(m)


class LocalClassmethod:
    def classmethod(f):
        return f

    def m(cls): ...

    m = classmethod(m)
