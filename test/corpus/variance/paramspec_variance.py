# A `ParamSpec` declared covariant or contravariant keeps that variance, read over the types of
# the parameters it stands for, as a `TypeVarTuple`'s is read over its element types: a class
# contravariant in `P` whose method takes `*args: P.args` accepts, where a `[bool]` list is
# wanted, one whose method takes `int`. `Callable[P, R]` holds `P` where its parameters stand,
# so a method handing out such a callable uses `P` contravariantly and one taking it uses `P`
# covariantly. Uses are checked against the declaration; `infer_variance=True` leaves the
# variance to its uses, and without a keyword it is invariant.
from typing import Callable, Generic, ParamSpec, overload

P_co = ParamSpec("P_co", covariant=True)
P_contra = ParamSpec("P_contra", contravariant=True)
P_inferred = ParamSpec("P_inferred", infer_variance=True)
P_both = ParamSpec("P_both", covariant=True, contravariant=True)  # E: Contradictory variance specifications
P = ParamSpec("P")


class Producer(Generic[P_co]):
    def take(self, f: Callable[P_co, None]) -> None: ...


class Consumer(Generic[P_contra]):
    def make(self) -> Callable[P_contra, int]: ...


class BadProducer(Generic[P_co]):
    def make(self) -> Callable[P_co, int]: ...  # E: Type variable `P_co` is covariant but is used in contravariant position


class BadConsumer(Generic[P_contra]):
    def take(self, f: Callable[P_contra, None]) -> None: ...  # E: Type variable `P_contra` is contravariant but is used in covariant position


# The declared variance holds even where the body would say otherwise.
class Declared(Generic[P_co]):
    x: int


class Inferred(Generic[P_inferred]):
    def make(self) -> Callable[P_inferred, int]: ...


class Scoped[**P]:
    def make(self) -> Callable[P, int]: ...


def producers(p: Producer[[int]], q: Producer[[bool]]) -> None:
    a: Producer[[int]] = q
    b: Producer[[bool]] = p  # E: `Producer[[int]]` is not assignable to variable `b` with type `Producer[[bool]]`


def consumers(p: Consumer[[int]], q: Consumer[[bool]]) -> None:
    a: Consumer[[bool]] = p
    b: Consumer[[int]] = q  # E: `Consumer[[bool]]` is not assignable to variable `b` with type `Consumer[[int]]`


def declared(p: Declared[[int]], q: Declared[[bool]]) -> None:
    a: Declared[[int]] = q
    b: Declared[[bool]] = p  # E: `Declared[[int]]` is not assignable to variable `b` with type `Declared[[bool]]`


# Inferred from handing out `Callable[P, int]`: one whose callables take `int` serves where
# callables taking `bool` are wanted.
def inferred(p: Inferred[[int]], q: Inferred[[bool]], r: Scoped[[int]], s: Scoped[[bool]]) -> None:
    a: Inferred[[bool]] = p
    b: Inferred[[int]] = q  # E: `Inferred[[bool]]` is not assignable to variable `b` with type `Inferred[[int]]`
    c: Scoped[[bool]] = r
    d: Scoped[[int]] = s  # E: `Scoped[[bool]]` is not assignable to variable `d` with type `Scoped[[int]]`


class Plain(Generic[P]):
    def make(self) -> Callable[P, int]: ...


def plain(p: Plain[[int]], q: Plain[[bool]]) -> None:
    a: Plain[[bool]] = p  # E: `Plain[[int]]` is not assignable to variable `a` with type `Plain[[bool]]`
    b: Plain[[int]] = q  # E: `Plain[[bool]]` is not assignable to variable `b` with type `Plain[[int]]`


# An object whose `__call__` takes `*args: P.args, **kwargs: P.kwargs` takes what `P` stands
# for: a contravariant use, as any other parameter is.
class Caller(Generic[P_contra]):
    def __call__(self, *args: P_contra.args, **kwargs: P_contra.kwargs) -> None: ...


class Forwarder(Generic[P_contra]):
    def __call__(self, first: int, *args: P_contra.args, **kwargs: P_contra.kwargs) -> None: ...
    def call(self, *args: P_contra.args, **kwargs: P_contra.kwargs) -> None: ...


class BadCaller(Generic[P_co]):
    def __call__(self, *args: P_co.args, **kwargs: P_co.kwargs) -> None: ...  # E: Type variable `P_co` is covariant but is used in contravariant position


class ScopedCaller[**Q]:
    def __call__(self, *args: Q.args, **kwargs: Q.kwargs) -> None: ...


def callers(p: Caller[[int]], q: Caller[[bool]], r: ScopedCaller[[int]], s: ScopedCaller[[bool]]) -> None:
    a: Caller[[bool]] = p
    b: Caller[[int]] = q  # E: `Caller[[bool]]` is not assignable to variable `b` with type `Caller[[int]]`
    c: ScopedCaller[[bool]] = r
    d: ScopedCaller[[int]] = s  # E: `ScopedCaller[[bool]]` is not assignable to variable `d` with type `ScopedCaller[[int]]`


class OverloadedBadProducer(Generic[P_co]):
    # Reported at the overload that uses the parameter specification.
    @overload
    def make(self, f: int) -> None: ...
    @overload
    def make(self, f: str) -> Callable[P_co, None]: ...  # E: Type variable `P_co` is covariant but is used in contravariant position
    def make(self, f: object) -> object: ...
