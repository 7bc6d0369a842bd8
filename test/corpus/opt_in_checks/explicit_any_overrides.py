# `Any` written as a type is reported, except where a method marked `@override` writes it in
# a slot whose counterpart in the method it overrides is itself an explicit `Any`: the base
# dictates it. The counterpart of a positional-only parameter is the one at its place, of any
# other parameter the one of its name; `*args`, `**kwargs` and the return (of a coroutine
# function, the coroutine's result) have theirs; receivers do not count.
from typing import Any, override


class Base:
    # E: Explicit `Any` is not allowed
    # E: Explicit `Any` is not allowed
    # E: Explicit `Any` is not allowed
    def handle(self, event: Any, *args: Any, **options: Any) -> Any: ...  # E: Explicit `Any` is not allowed
    def count(self, item: int) -> int: ...
    async def fetch(self) -> Any: ...  # E: Explicit `Any` is not allowed
    def place(self, first: Any, second: int, /) -> None: ...  # E: Explicit `Any` is not allowed
    @staticmethod
    def make(spec: Any) -> None: ...  # E: Explicit `Any` is not allowed


class Child(Base):
    @override
    def handle(self, event: Any, *args: Any, **options: Any) -> Any: ...
    @override
    # E: Explicit `Any` is not allowed
    def count(self, item: Any) -> Any: ...  # E: Explicit `Any` is not allowed
    @override
    async def fetch(self) -> Any: ...
    @override
    def place(self, one: Any, two: Any, /) -> None: ...  # E: Explicit `Any` is not allowed
    @override
    @staticmethod
    def make(spec: Any) -> None: ...


# Without `@override` nothing is dictated.
class Unmarked(Base):
    def fetch(self) -> Any: ...  # E: Explicit `Any` is not allowed
