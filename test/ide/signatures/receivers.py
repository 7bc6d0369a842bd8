from typing import TypeVar

T = TypeVar("T")
S = TypeVar("S", bound="Foo")


class Foo:
    def run(self, n: int) -> None: ...

    def echo(self, x: T) -> T:
        return x

    @classmethod
    def make(cls, n: int) -> "Foo":
        return cls()

    def pair(self: S, x: T) -> tuple[S, T]: ...


class Bar(Foo): ...


obj = Foo()
# Through the class the receiver is the first argument: its parameter is shown and counted.
Foo.run(obj, )
#            ^ sig: def run(self: Foo, n: int) -> None: ... @1
#        ^ sig: def run(self: Foo, n: int) -> None: ... @0
Foo.run(obj, n=1)
#            ^ sig: def run(self: Foo, n: int) -> None: ... @1
Foo.echo(obj, )
#             ^ sig: def echo[T](self: Foo, x: T) -> T: ... @1
# A bound call has filled the receiver already.
Foo().run()
#         ^ sig: def run(n: int) -> None: ... @0
obj.echo()
#        ^ sig: def echo[T](x: T) -> T: ... @0
Foo.make()
#        ^ sig: def make(n: int) -> Foo: ... @0
# A receiver typed with the method's own variable fixes it to the receiver's type.
Bar().pair()
#          ^ sig: def pair[T](x: T) -> tuple[Bar, T]: ... @0
