# A coroutine tested as a condition is reported: the value of an async function call, an
# annotated coroutine, and instances of classes that derive from `Coroutine`. Instances of other
# classes, with `Coroutine` nowhere among their ancestors, are not, nor are awaited results.
from typing import Any, Awaitable, Coroutine, Generator


async def fetch() -> int:
    return 1


class Task(Coroutine[Any, Any, int]):
    def send(self, value: Any) -> Any: ...
    def throw(self, *args: Any) -> Any: ...
    def close(self) -> None: ...
    def __await__(self) -> Generator[Any, None, int]: ...


class SubTask(Task):
    pass


class Plain:
    pass


async def conditions(
    c: Coroutine[Any, Any, int], t: SubTask, a: Awaitable[int], g: Generator[int, None, None], p: Plain
) -> None:
    if fetch():  # E: Coroutine used as a condition. Did you forget to `await`?
        pass
    if c:  # E: Coroutine used as a condition. Did you forget to `await`?
        pass
    while t:  # E: Coroutine used as a condition. Did you forget to `await`?
        pass
    x = 1 if Task() else 2  # E: Coroutine used as a condition. Did you forget to `await`?
    if a:
        pass
    if g:
        pass
    if p:
        pass
    if await fetch():
        pass
