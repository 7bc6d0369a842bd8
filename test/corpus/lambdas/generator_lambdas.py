# A lambda whose body yields is a generator: it returns `Generator[Y, Any, R]`, with Y the join
# of what it yields and R the type of its body (here the value sent in, which is unknown).
from typing import Callable, Iterator, reveal_type

# E: revealed type: () -> Generator[Literal[1], Unknown, Unknown]
reveal_type(lambda: (yield 1))
# E: revealed type: (x: int = ...) -> Generator[int, Unknown, Unknown]
reveal_type(lambda x=0: (yield x))
# E: revealed type: () -> Generator[int, Unknown, Unknown]
reveal_type(lambda: (yield from [1, 2]))


# The generator type is what a parameter that takes a generator function needs.
def drain(make: Callable[[], Iterator[int]]) -> None: ...


drain(lambda: (yield 1))
# E: Argument `() -> Generator[Literal['a'], Unknown, Unknown]` is not assignable to parameter `make`
drain(lambda: (yield "a"))
# E: revealed type: (x: int = ...) -> int
reveal_type(lambda x=0: x)
