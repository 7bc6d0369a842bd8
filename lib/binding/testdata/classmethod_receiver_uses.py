# How a re-wrapped method's body uses its receiver, and which definitions are never queued.
from typing import overload


class SuperCall:
    @classmethod
    def create(cls): ...

    def m(cls):
        return super().m()

    alias = m
    m = classmethod(m)


class NestedRead:
    def m(cls):
        def inner():
            return cls.a

        return inner

    m = classmethod(m)


class NestedReadShared:
    @classmethod
    def a(cls): ...

    def m(cls):
        def inner():
            return cls.a

        return inner

    alias = m
    m = classmethod(m)


class ReadsAttributes:
    @classmethod
    def a(cls): ...

    @staticmethod
    def b(): ...

    def m(cls):
        cls.a()
        return cls.b()

    alias = m
    m = classmethod(m)


class OverloadWithOther:
    @overload
    def m(cls, x: int) -> int: ...
    @overload
    @staticmethod
    def m(cls, x: str) -> str: ...
    def m(cls, x):
        return x

    m = classmethod(m)


class ConditionalDef:
    if True:

        def m(cls): ...

    m = classmethod(m)


class NoRewrap:
    def m(cls): ...

    n = m
