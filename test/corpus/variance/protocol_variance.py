# A protocol's type variable must be declared with the variance its uses give it: used only in
# parameter positions it is contravariant, only in return positions covariant, and in both (or
# in a mutable attribute) invariant. The mismatch is reported at the class.
from typing import AnyStr, Callable, Generic, Iterator, ParamSpec, Protocol, TypeVar

T = TypeVar("T")
T_co = TypeVar("T_co", covariant=True)
T_contra = TypeVar("T_contra", contravariant=True)
Constrained = TypeVar("Constrained", int, str)
P = ParamSpec("P")
P_co = ParamSpec("P_co", covariant=True)
P_contra = ParamSpec("P_contra", contravariant=True)


class Sink(Protocol[T]):  # E: Type variable `T` in class `Sink` is declared as invariant, but could be contravariant
    def put(self, item: T) -> None: ...


class Source(Protocol[T]):  # E: Type variable `T` in class `Source` is declared as invariant, but could be covariant
    def get(self) -> T: ...


class Unused(Protocol[T]):  # E: Type variable `T` in class `Unused` is declared as invariant, but could be covariant
    def size(self) -> int: ...


class CovariantSink(Protocol[T_co]):  # E: Type variable `T_co` in class `CovariantSink` is declared as covariant, but is contravariant based on its usage
    def put(self, item: T_co) -> None: ...  # E: Type variable `T_co` is covariant but is used in contravariant position


class ContravariantSource(Protocol[T_contra]):  # E: Type variable `T_contra` in class `ContravariantSource` is declared as contravariant, but is covariant based on its usage
    def get(self) -> T_contra: ...  # E: Type variable `T_contra` is contravariant but is used in covariant position


# Uses nested in other types count as well.
class ListSink(Protocol[T_co]):  # E: Type variable `T_co` in class `ListSink` is declared as covariant, but is invariant based on its usage
    def put(self, items: list[T_co]) -> None: ...


class CallbackSource(Protocol[T_co]):  # E: Type variable `T_co` in class `CallbackSource` is declared as covariant, but is contravariant based on its usage
    def get(self) -> Callable[[T_co], None]: ...


class MutableField(Protocol[T_co]):  # E: Type variable `T_co` in class `MutableField` is declared as covariant, but is invariant based on its usage
    value: T_co


# Declarations that agree with the uses.
class Reader(Protocol[T_co]):
    def read(self) -> T_co: ...
    def __iter__(self) -> Iterator[T_co]: ...
    def each(self, f: Callable[[T_co], None]) -> None: ...
    @property
    def current(self) -> T_co: ...


class Writer(Protocol[T_contra]):
    def write(self, item: T_contra) -> None: ...


class Both(Protocol[T]):
    def swap(self, item: T) -> T: ...


class Field(Protocol[T]):
    value: T


class UnusedCovariant(Protocol[T_co]):
    def size(self) -> int: ...


class Derived(Reader[T_co], Protocol[T_co]):
    def peek(self) -> T_co | None: ...


# Value-constrained type variables are linted as any other.
class ConstrainedSource(Protocol[Constrained]):  # E: Type variable `Constrained` in class `ConstrainedSource` is declared as invariant, but could be covariant
    def get(self) -> Constrained: ...


class ConstrainedSink(Protocol[Constrained]):  # E: Type variable `Constrained` in class `ConstrainedSink` is declared as invariant, but could be contravariant
    def put(self, item: Constrained) -> None: ...


class StrSink(Protocol[AnyStr]):  # E: Type variable `AnyStr` in class `StrSink` is declared as invariant, but could be contravariant
    def write(self, data: AnyStr) -> None: ...


class ConstrainedBoth(Protocol[Constrained]):
    def swap(self, item: Constrained) -> Constrained: ...


# Parameter specifications are left alone, and so is a class that is not a protocol. A call
# that forwards `*args: P.args, **kwargs: P.kwargs` takes what `P` stands for: a covariant
# declaration is reported there, and a type variable beside it is linted by its own uses.
class Call(Protocol[P]):
    def __call__(self, *args: P.args, **kwargs: P.kwargs) -> None: ...


class CovariantCall(Protocol[P_co]):
    def __call__(self, *args: P_co.args, **kwargs: P_co.kwargs) -> None: ...  # E: Type variable `P_co` is covariant but is used in contravariant position


class ContravariantCall(Protocol[P_contra]):
    def __call__(self, *args: P_contra.args, **kwargs: P_contra.kwargs) -> None: ...


class ResultCall(Protocol[P, T]):  # E: Type variable `T` in class `ResultCall` is declared as invariant, but could be covariant
    def __call__(self, *args: P.args, **kwargs: P.kwargs) -> T: ...


class ArgumentCall(Protocol[T, P]):  # E: Type variable `T` in class `ArgumentCall` is declared as invariant, but could be contravariant
    def __call__(self, first: T, *args: P.args, **kwargs: P.kwargs) -> None: ...


class PlainSource(Generic[T]):
    def get(self) -> T: ...
