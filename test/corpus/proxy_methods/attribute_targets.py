# A proxy whose target is a class attribute forwards to whatever a call of that attribute runs:
# a function, a class object, an instance with `__call__` or `Any`; a value that may be `None`
# is no call target, and neither is a proxy that leads back to itself.
from typing import Any, Callable, reveal_type

from dimkits import ProxyMethod


class Caller:
    def __call__(self, x: int) -> str:
        return str(x)


class Targets:
    anything: Any
    maker = int
    caller: Caller
    function: Callable[[int], str]
    maybe: Callable[[int], str] | None

    to_anything: ProxyMethod["anything"]
    to_maker: ProxyMethod["maker"]
    to_caller: ProxyMethod["caller"]
    to_function: ProxyMethod["function"]
    to_maybe: ProxyMethod["maybe"]


def read(t: Targets) -> None:
    reveal_type(t.to_anything)  # E: revealed type: Any
    reveal_type(t.to_maker)  # E: revealed type: type[int]
    reveal_type(t.to_caller(1))  # E: revealed type: str
    reveal_type(t.to_function)  # E: revealed type: (int) -> str
    t.to_maybe  # E: Proxy method `to_maybe` of class `Targets` cannot resolve target method `maybe`


class Loop:
    again: "Loop"
    __call__: ProxyMethod["again"]


class Ping:
    pong: "Pong"
    __call__: ProxyMethod["pong"]


class Pong:
    ping: Ping
    __call__: ProxyMethod["ping"]


def call_cycles(loop: Loop, ping: Ping) -> None:
    loop(1)  # E: Proxy method `__call__` of class `Loop` cannot resolve target method `again`
    ping(1)  # E: Proxy method `__call__` of class `Ping` cannot resolve target method `pong`
