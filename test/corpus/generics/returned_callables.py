# A type parameter that only a returned callable uses moves onto that callable, so each call of
# the callable solves it afresh. One that the return type also uses elsewhere stays on the
# function: moving it would leave those other uses bound by nothing.
from typing import Callable, TypeVar, reveal_type

T = TypeVar("T")


def make[U]() -> Callable[[U], U]: ...
def keeps[U](x: U) -> Callable[[U], U]: ...
def nested[U]() -> Callable[[], Callable[[U], U]]: ...
def each_member[U]() -> Callable[[U], U] | Callable[[], U]: ...
def in_tuple[U]() -> tuple[U, Callable[[U], U]]: ...
def beside_list[U]() -> list[U] | Callable[[U], U]: ...
def beside_bare() -> T | Callable[[T], T]: ...
def legacy_only() -> Callable[[T], T]: ...


reveal_type(make)  # E: revealed type: () -> [U](U) -> U
reveal_type(make()(1))  # E: revealed type: int
reveal_type(keeps)  # E: revealed type: [U](x: U) -> (U) -> U
reveal_type(nested)  # E: revealed type: () -> () -> [U](U) -> U
reveal_type(each_member)  # E: revealed type: () -> [U]() -> U | [U](U) -> U
reveal_type(in_tuple)  # E: revealed type: [U]() -> tuple[U, (U) -> U]
reveal_type(beside_list)  # E: revealed type: [U]() -> ((U) -> U) | list[U]
reveal_type(beside_list())  # E: revealed type: ((Unknown) -> Unknown) | list[Unknown]
reveal_type(beside_bare)  # E: revealed type: [T]() -> ((T) -> T) | T
reveal_type(beside_bare())  # E: revealed type: (Unknown) -> Unknown
reveal_type(legacy_only)  # E: revealed type: () -> [T](T) -> T
reveal_type(legacy_only()("a"))  # E: revealed type: str
