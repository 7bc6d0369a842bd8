# An overloaded function handed to a callee that forwards the remaining arguments to it returns
# what the overload those arguments select returns.
from typing import Any, Callable, overload, reveal_type


@overload
def parse(x: int) -> int: ...
@overload
def parse(x: str) -> str: ...
def parse(x: Any) -> Any:
    return x


def run[**P, R](f: Callable[P, R], *args: P.args, **kwargs: P.kwargs) -> R:
    return f(*args, **kwargs)


def run_positional[*Ts, R](f: Callable[[*Ts], R], *args: *Ts) -> R:
    return f(*args)


class Runner:
    def run[**P, R](self, f: Callable[P, R], *args: P.args, **kwargs: P.kwargs) -> R:
        return f(*args, **kwargs)


def use(r: Runner) -> None:
    reveal_type(run(parse, 1))  # E: revealed type: int
    reveal_type(run(parse, "a"))  # E: revealed type: str
    reveal_type(run(parse, x="a"))  # E: revealed type: str
    reveal_type(run_positional(parse, 1))  # E: revealed type: int
    reveal_type(run_positional(parse, "a"))  # E: revealed type: str
    reveal_type(r.run(parse, "a"))  # E: revealed type: str


def unfitting(r: Runner) -> None:
    # Arguments no overload takes are reported against the first overload's parameters.
    run(parse, 1.0)  # E: Argument `float` is not assignable to parameter `x` with type `int` in function `run`
    run(parse, x=b"")  # E: Argument `Literal[b'']` is not assignable to parameter `x` with type `int`
    run(parse)  # E: Missing argument `x` in function `run`
    run(parse, 1, 2)  # E: Expected 2 positional arguments, got 3
    r.run(parse, 1.0)  # E: Argument `float` is not assignable to parameter `x` with type `int`
