# A `TypeVarTuple` takes the variance keywords of `typing_extensions` (and of `typing` from Python
# 3.15 on): declared covariant or contravariant it keeps that variance, `infer_variance=True`
# leaves it to its uses (as for a class written with bracketed type parameters), and without a
# keyword it is invariant. Its uses are checked against the declaration.
from typing import Callable, Generic, NewType
from typing_extensions import TypeVarTuple, Unpack

Ts = TypeVarTuple("Ts")
Ts_co = TypeVarTuple("Ts_co", covariant=True)
Ts_contra = TypeVarTuple("Ts_contra", contravariant=True)
Ts_inferred = TypeVarTuple("Ts_inferred", infer_variance=True)
Ts_both = TypeVarTuple("Ts_both", covariant=True, infer_variance=True)  # E: Contradictory variance specifications


class Producer(Generic[Unpack[Ts_co]]):
    def get(self) -> tuple[Unpack[Ts_co]]: ...


class Consumer(Generic[Unpack[Ts_contra]]):
    def put(self, *args: Unpack[Ts_contra]) -> None: ...


class Inferred(Generic[Unpack[Ts_inferred]]):
    def get(self) -> tuple[Unpack[Ts_inferred]]: ...


class Plain(Generic[Unpack[Ts]]):
    def get(self) -> tuple[Unpack[Ts]]: ...


class Scoped[*Ss]:
    def get(self) -> tuple[*Ss]: ...


class BadProducer(Generic[Unpack[Ts_co]]):
    def put(self, x: tuple[Unpack[Ts_co]]) -> None: ...  # E: Type variable `Ts_co` is covariant but is used in contravariant position


class BadConsumer(Generic[Unpack[Ts_contra]]):
    def get(self) -> tuple[Unpack[Ts_contra]]: ...  # E: Type variable `Ts_contra` is contravariant but is used in covariant position


# `*args: *Ts` takes the types `Ts` stands for: a contravariant use, as any other parameter is.
class BadArgsConsumer(Generic[Unpack[Ts_co]]):
    def put(self, *args: Unpack[Ts_co]) -> None: ...  # E: Type variable `Ts_co` is covariant but is used in contravariant position


class BadCallbackSource(Generic[Unpack[Ts_co]]):
    def get(self) -> Callable[[Unpack[Ts_co]], None]: ...  # E: Type variable `Ts_co` is covariant but is used in contravariant position


class InferredConsumer(Generic[Unpack[Ts_inferred]]):
    def put(self, *args: Unpack[Ts_inferred]) -> None: ...


class ScopedConsumer[*Ss]:
    def put(self, *args: *Ss) -> None: ...


class ScopedCallbackSource[*Ss]:
    def get(self) -> Callable[[*Ss], None]: ...


def inferred_consumers(
    p: InferredConsumer[int], q: InferredConsumer[bool], r: ScopedConsumer[int], s: ScopedConsumer[bool],
    t: ScopedCallbackSource[int], u: ScopedCallbackSource[bool],
) -> None:
    a: InferredConsumer[bool] = p
    b: InferredConsumer[int] = q  # E: `InferredConsumer[bool]` is not assignable to variable `b` with type `InferredConsumer[int]`
    c: ScopedConsumer[bool] = r
    d: ScopedConsumer[int] = s  # E: `ScopedConsumer[bool]` is not assignable to variable `d` with type `ScopedConsumer[int]`
    e: ScopedCallbackSource[bool] = t
    f: ScopedCallbackSource[int] = u  # E: `ScopedCallbackSource[bool]` is not assignable to variable `f` with type `ScopedCallbackSource[int]`


def producers(p: Producer[bool, int], q: Producer[int, int]) -> None:
    a: Producer[int, int] = p
    b: Producer[bool, int] = q  # E: `Producer[int, int]` is not assignable to variable `b` with type `Producer[bool, int]`


def consumers(p: Consumer[bool], q: Consumer[int]) -> None:
    a: Consumer[bool] = q
    b: Consumer[int] = p  # E: `Consumer[bool]` is not assignable to variable `b` with type `Consumer[int]`


def inferred(p: Inferred[bool], q: Scoped[bool]) -> None:
    a: Inferred[int] = p
    b: Scoped[int] = q


def plain(p: Plain[bool], q: Plain[int]) -> None:
    a: Plain[int] = p  # E: `Plain[bool]` is not assignable to variable `a` with type `Plain[int]`
    b: Plain[bool] = q  # E: `Plain[int]` is not assignable to variable `b` with type `Plain[bool]`


# Solved from two arguments, an invariant `TypeVarTuple` must take the same types in both.
Height = NewType("Height", int)
Width = NewType("Width", int)


class Array(Generic[Unpack[Ts]]):
    def __init__(self, shape: tuple[Unpack[Ts]]) -> None:
        self._shape = shape

    def shape(self) -> tuple[Unpack[Ts]]:
        return self._shape


def multiply(x: Array[Unpack[Ts]], y: Array[Unpack[Ts]]) -> Array[Unpack[Ts]]: ...


def arrays(h: Array[Height], w: Array[Width], hw: Array[Height, Width]) -> None:
    multiply(h, h)
    multiply(hw, hw)
    multiply(h, w)  # E: Argument `Array[Width]` is not assignable to parameter `y` with type `Array[Height]`
    multiply(h, hw)  # E: Argument `Array[Height, Width]` is not assignable to parameter `y` with type `Array[Height]`
