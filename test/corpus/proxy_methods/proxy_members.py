# A member annotated `ProxyMethod["name"]` stands for the method `name` of its class: read on
# an instance it is that method, bound to the instance.
from typing import Annotated, Any, NamedTuple, Protocol, TypedDict, cast, reveal_type

import dimkits
from dimkits import ProxyMethod


class Model:
    def forward(self, x: int) -> str:
        return str(x)

    __call__: ProxyMethod["forward"]
    run: dimkits.ProxyMethod["forward"]


def use(m: Model) -> None:
    reveal_type(m.run)  # E: revealed type: (x: int) -> str
    reveal_type(m.run(1))  # E: revealed type: str
    m.run("a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
    reveal_type(m(2))  # E: revealed type: str
    Model.run  # E: Proxy method `run` of class `Model` can only be accessed on instances


class Unresolved:
    go: ProxyMethod["missing"]


def read_unresolved(u: Unresolved) -> None:
    u.go  # E: Proxy method `go` of class `Unresolved` cannot resolve target method `missing`


class Places:
    wrapped: Annotated[int, ProxyMethod["f"]]  # E: `ProxyMethod` may not be wrapped in another annotation
    __init__: ProxyMethod["f"]  # E: `ProxyMethod` cannot be declared on `__init__`
    valued: ProxyMethod["f"] = cast(Any, None)  # E: `ProxyMethod` class member annotations may not have class-body initializers
    spaced: ProxyMethod["not a name"]  # E: `ProxyMethod` target must be a non-empty ASCII identifier
    empty: ProxyMethod[""]  # E: `ProxyMethod` target must be a non-empty ASCII identifier
    number: ProxyMethod[3]  # E: `ProxyMethod` target must be a string literal
    two: ProxyMethod["f", "g"]  # E: `ProxyMethod` requires exactly one string literal target

    def f(self) -> int:
        return 1


class Proto(Protocol):
    run: ProxyMethod["f"]  # E: `ProxyMethod` cannot be declared in protocols

    def f(self) -> int: ...


class Row(NamedTuple):
    run: ProxyMethod["f"]  # E: `ProxyMethod` cannot be declared in typed dictionaries or named tuples


class Movie(TypedDict):
    run: ProxyMethod["f"]  # E: `ProxyMethod` cannot be declared in typed dictionaries or named tuples


class Meta(type):
    run: ProxyMethod["f"]  # E: `ProxyMethod` cannot be declared in metaclasses

    def f(self) -> int:
        return 1


type Alias = ProxyMethod["f"]  # E: `ProxyMethod` is only valid as a direct class member annotation


def param(x: ProxyMethod["f"]) -> None:  # E: `ProxyMethod` is only valid as a direct class member annotation
    pass


class SourceForm:
    def forward(self, x: int) -> str:
        return str(x)

    run: ProxyMethod["forward"]

    def run(self, x: int) -> str:
        return self.forward(x)

    static: ProxyMethod["forward"]  # E: `ProxyMethod` source-form declarations require an ordinary instance method body

    @staticmethod
    def static(x: int) -> str:
        return str(x)


def use_source(s: SourceForm) -> None:
    reveal_type(s.run)  # E: revealed type: (x: int) -> str
