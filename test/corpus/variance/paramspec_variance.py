# A `ParamSpec` declared covariant or contravariant keeps that variance, read as the
# variance of the callable it forms: a class covariant in `P` that hands out `Callable[P, R]`
# accepts, where a `[bool]` list is wanted, one whose callables take `int`. Its uses are checked
# against the declaration; `infer_variance=True` leaves the variance to its uses, and without a
# keyword it is invariant.
from typing import Callable, Generic, ParamSpec, overload

P_co = ParamSpec("P_co", covariant=True)
P_contra = ParamSpec("P_contra", contravariant=True)
P_inferred = ParamSpec("P_inferred", infer_variance=True)
P_both = ParamSpec("P_both", covariant=True, contravariant=True)  # E: Contradictory variance specifications
P = ParamSpec("P")


class Producer(Generic[P_co]):
    def make(self) -> Callable[P_co, int]: ...


class Consumer(Generic[P_contra]):
    def take(self, f: Callable[P_contra, None]) -> None: ...


class BadProducer(Generic[P_co]):
    def take(self, f: Callable[P_co, None]) -> None: ...  # E: Type variable `P_co` is covariant but is used in contravariant position


class BadConsumer(Generic[P_contra]):
    def make(self) -> Callable[P_contra, int]: ...  # E: Type variable `P_contra` is contravariant but is used in covariant position


# The declared variance holds even where the body would say otherwise.
class Declared(Generic[P_co]):
    x: int


class Inferred(Generic[P_inferred]):
    def make(self) -> Callable[P_inferred, int]: ...


class Scoped[**P]:
    def make(self) -> Callable[P, int]: ...


def producers(p: Producer[[int]], q: Producer[[bool]]) -> None:
    a: Producer[[bool]] = p
    b: Producer[[int]] = q  # E: `Producer[[bool]]` is not assignable to variable `b` with type `Producer[[int]]`


def consumers(p: Consumer[[int]], q: Consumer[[bool]]) -> None:
    a: Consumer[[int]] = q
    b: Consumer[[bool]] = p  # E: `Consumer[[int]]` is not assignable to variable `b` with type `Consumer[[bool]]`


def declared(p: Declared[[int]], q: Declared[[bool]]) -> None:
    a: Declared[[bool]] = p
    b: Declared[[int]] = q  # E: `Declared[[bool]]` is not assignable to variable `b` with type `Declared[[int]]`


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


# An object whose `__call__` takes `P` is a callable over `P`: it uses `P` as the callables it
# hands out do.
class Caller(Generic[P_co]):
    def __call__(self, *args: P_co.args, **kwargs: P_co.kwargs) -> None: ...


class Forwarder(Generic[P_co]):
    def __call__(self, first: int, *args: P_co.args, **kwargs: P_co.kwargs) -> None: ...
    def call(self, *args: P_co.args, **kwargs: P_co.kwargs) -> None: ...


class BadCaller(Generic[P_contra]):
    def __call__(self, *args: P_contra.args, **kwargs: P_contra.kwargs) -> None: ...  # E: Type variable `P_contra` is contravariant but is used in covariant position


def callers(p: Caller[[int]], q: Caller[[bool]]) -> None:
    a: Caller[[bool]] = p
    b: Caller[[int]] = q  # E: `Caller[[bool]]` is not assignable to variable `b` with type `Caller[[int]]`


class OverloadedBadProducer(Generic[P_co]):
    # Reported at the overload that uses the parameter specification.
    @overload
    def take(self, f: int) -> None: ...
    @overload
    def take(self, f: Callable[P_co, None]) -> None: ...  # E: Type variable `P_co` is covariant but is used in contravariant position
    def take(self, f: object) -> None: ...
