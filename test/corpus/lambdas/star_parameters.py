# A lambda's `*args` and `**kwargs` hold their element types, as a `def`'s do; in the body they
# are the tuple and the dict.
from typing import Callable, reveal_type


def takes(f: Callable[[int, str], None]) -> None: ...


def handler(f: Callable[[int, object], object]) -> None: ...


takes(lambda *args: None)  # !E: is not assignable
takes(lambda *args, **kwargs: None)  # !E: is not assignable
handler(lambda *args: reveal_type(args))  # E: revealed type: tuple[object, ...]
unhinted = lambda *args, **kwargs: (args, kwargs)
reveal_type(unhinted)  # E: revealed type: (*args: Unknown, **kwargs: Unknown) -> tuple[tuple[Unknown, ...], dict[str, Unknown]]
