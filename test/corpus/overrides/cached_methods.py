# A method wrapped by `functools.cache` or `functools.lru_cache` overrides, and is overridden,
# as the function it wraps: the wrapper object the class holds is no mutable attribute whose
# type must stay the same, so a narrower return is a valid override and a wider one is not.
import functools
from functools import cache, lru_cache


class Base:
    @functools.cache
    def a(self) -> object: ...

    @lru_cache(maxsize=None)
    def b(self, x: int) -> object: ...

    @lru_cache
    def c(self) -> object: ...

    @cache
    def d(self) -> int: ...

    def e(self) -> object: ...

    @cache
    def f(self) -> int: ...

    g: int = 0


class Child(Base):
    @functools.cache
    def a(self) -> int: ...

    @lru_cache(maxsize=None)
    def b(self, x: int) -> bool: ...

    @lru_cache
    def c(self) -> str: ...

    @cache
    # E: `Child.d` has type `(...) -> str`, which is not assignable to `(...) -> int`
    def d(self) -> str: ...

    # A cached method in place of a plain one, and the reverse.
    @cache
    def e(self) -> int: ...

    def f(self) -> int: ...

    # A method is no `int` attribute, cached or not.
    @cache
    def g(self) -> int: ...  # E: Class member `Child.g` overrides parent class `Base`


# The wrapper still reads as the wrapper, with its cache methods.
Child().a.cache_clear()


# Inherited from two bases, cached methods are methods too: no mutable attribute whose type
# each base must fit.
class Narrow:
    @cache
    def m(self) -> int: ...

    value: int = 0


class Wide:
    @cache
    def m(self) -> object: ...

    value: object = 0


class Both(Narrow, Wide):  # E: Field `value` is declared `object` in ancestor `Wide`
    pass
