# A method that overrides an attribute declared with a `Callable` type (or an attribute that
# overrides a method) is compared as two methods are: it fits when a call the base allows is one
# the override accepts, whatever its own receiver; it need not match the base exactly, as a
# read-write attribute would.
from typing import Any, Callable, Generic, TypeVar

R = TypeVar("R")


def _unimplemented(*args: Any, **kwargs: Any) -> Any:
    raise NotImplementedError


class Base(Generic[R]):
    get: Callable[..., R] = _unimplemented
    put: Callable[[Any], None] = _unimplemented
    handler: Callable[[int], str]
    strict: Callable[[int], str]

    def render(self, x: int) -> str:
        return ""


class Sub(Base[int]):
    def get(self, key: str) -> int:
        return 1

    def put(self, x: int) -> None:
        pass

    def handler(self, x: int) -> str:
        return ""

    # E: `Sub.strict` has type `(x: str) -> str`, which is not assignable to `(int) -> str`
    def strict(self, x: str) -> str:
        return ""

    # A callable attribute over a method must accept the method's calls, by keyword too.
    render: Callable[[int], str]  # E: `Sub.render` has type `(int) -> str`, which is not assignable to `(x: int) -> str`
