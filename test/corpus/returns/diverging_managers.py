# A body that ends in a `with` whose block never completes cannot fall off its end unless the
# manager may swallow the exception: an `__exit__` declared to return `bool` or `Literal[True]`
# may, one returning `None` or `Literal[False]` may not. One declared `bool | None` is taken to
# let the exception through.
from typing import Literal, NoReturn, reveal_type


def stop() -> NoReturn:
    raise RuntimeError()


class Swallows:
    def __enter__(self) -> None: ...
    def __exit__(self, *args: object) -> bool: ...


class AlwaysSwallows:
    def __enter__(self) -> None: ...
    def __exit__(self, *args: object) -> Literal[True]: ...


class PassesOn:
    def __enter__(self) -> None: ...
    def __exit__(self, *args: object) -> None: ...


class NeverSwallows:
    def __enter__(self) -> None: ...
    def __exit__(self, *args: object) -> Literal[False]: ...


class MaybeSwallows:
    def __enter__(self) -> None: ...
    def __exit__(self, *args: object) -> bool | None: ...


def swallowed() -> int:  # E: Function declared to return `int` but is missing an explicit `return`
    with Swallows():
        stop()


def always_swallowed() -> int:  # E: Function declared to return `int` but is missing an explicit `return`
    with AlwaysSwallows():
        stop()


def passed_on() -> int:
    with PassesOn():
        stop()


def never_swallowed() -> int:
    with NeverSwallows():
        stop()


def maybe_swallowed() -> int:
    with MaybeSwallows():
        stop()


def inferred_swallowed():
    with Swallows():
        stop()


def inferred_passed_on():
    with PassesOn():
        stop()


def inferred_maybe_swallowed():
    with MaybeSwallows():
        stop()


reveal_type(inferred_swallowed)  # E: revealed type: () -> None
reveal_type(inferred_passed_on)  # E: revealed type: () -> Never
reveal_type(inferred_maybe_swallowed)  # E: revealed type: () -> Never


# A method whose inferred return type is `Never` ends the body of its caller too, and one whose
# body only raises `NotImplementedError` does as well when it is declared `NoReturn`.
class Raiser:
    def fail(self):
        raise ValueError()

    def abstract_fail(self) -> NoReturn:
        raise NotImplementedError()

    def uses_fail(self) -> int:
        self.fail()

    def uses_abstract_fail(self) -> int:
        self.abstract_fail()

    def inferred(self):
        self.fail()


reveal_type(Raiser().inferred)  # E: revealed type: () -> Never
