# A hint that takes any parameters (`...`) leaves every parameter of a lambda passed for it an
# unknown type of its own choosing, so none is reported as unknown; `*args` and `**kwargs` hold
# a tuple and a dict of that unknown type.
from typing import Callable, reveal_type


def run(f: Callable[..., int]) -> None: ...


run(lambda *a, **k: 0)
run(lambda x, *rest: 0)
run(lambda *a: len(reveal_type(a)))  # E: revealed type: tuple[Unknown, ...]
run(lambda **k: len(reveal_type(k)))  # E: revealed type: dict[str, Unknown]
