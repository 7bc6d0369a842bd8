# What `isinstance` and `issubclass` may ask of a protocol: only a `@runtime_checkable` one can
# be tested at all, wherever it stands in the class argument (alone, in a tuple, in a union
# written as a value or an alias of one), and `issubclass` refuses a protocol with a member
# that the class object lacks or holds as a non-callable (a declared variable, a property).
from typing import Any, Callable, ClassVar, Protocol, runtime_checkable


class Plain(Protocol):
    def close(self) -> None: ...


@runtime_checkable
class Closes(Protocol):
    def close(self) -> None: ...


@runtime_checkable
class Named(Protocol):
    name: str


@runtime_checkable
class NamedProperty(Protocol):
    @property
    def name(self) -> str: ...


@runtime_checkable
class CallbackAttribute(Protocol):
    callback: Callable[[], int]


@runtime_checkable
class CallbackClassVar(Protocol):
    callback: ClassVar[Callable[[], int]]


PlainOrInt = Plain | int


def instance_tests(x: object, a: Any) -> None:
    isinstance(x, Plain)  # E: Protocol `Plain` is not decorated with @runtime_checkable and cannot be used with isinstance()
    isinstance(x, (int, Plain))  # E: Protocol `Plain` is not decorated with @runtime_checkable
    isinstance(x, int | Plain)  # E: Protocol `Plain` is not decorated with @runtime_checkable
    isinstance(x, PlainOrInt)  # E: Protocol `Plain` is not decorated with @runtime_checkable
    isinstance(x, (str, PlainOrInt))  # E: Protocol `Plain` is not decorated with @runtime_checkable
    isinstance(x, Closes | int)
    # Data protocols are fine with `isinstance`.
    isinstance(x, Named)
    isinstance(a, NamedProperty)
    isinstance(a, CallbackAttribute)


def class_tests(t: type, a: Any) -> None:
    issubclass(t, Plain)  # E: Protocol `Plain` is not decorated with @runtime_checkable and cannot be used with issubclass()
    issubclass(t, Closes)
    issubclass(t, Named)  # E: Protocol `Named` has non-method members and cannot be used with issubclass()
    issubclass(t, (int, Named))  # E: Protocol `Named` has non-method members
    issubclass(t, NamedProperty)  # E: Protocol `NamedProperty` has non-method members
    issubclass(t, CallbackAttribute)  # E: Protocol `CallbackAttribute` has non-method members
    issubclass(a, CallbackClassVar)  # E: Protocol `CallbackClassVar` has non-method members


# A value whose type names a protocol may be of any class that implements it, so it is no
# protocol class test.
def through_types(x: object, t: type[Plain]) -> None:
    isinstance(x, t)
    isinstance(x, (int, t))
