# A value whose declared type is an alias named inside another alias (`Optional[Opener]`,
# `Callable[[], Optional[Opener]]`) is used as the type the inner alias stands for: called,
# once `None` is ruled out, like a value declared with the callable type itself.
from typing import Callable, Optional, reveal_type

Opener = Callable[[], int]
Loader = Callable[[], Optional[Opener]]
MaybeOpener = Optional[Opener]
Handler = Callable[[str], bool]
Handlers = dict[str, Optional[Handler]]


def load_and_open(load: Loader) -> int:
    opener = load()
    if opener is None:
        return 0
    reveal_type(opener())  # E: revealed type: int
    return opener()


def maybe(opener: MaybeOpener) -> int:
    if opener:
        return opener()
    opener()  # E: Expected a callable, got `None`
    return 0


def dispatch(handlers: Handlers, key: str) -> bool:
    handler = handlers.get(key)
    if handler is not None:
        reveal_type(handler("x"))  # E: revealed type: bool
        handler(1)  # E: Argument `Literal[1]` is not assignable to parameter with type `str`
    return False
