# A nested class over an inherited value is an assignment of a class object: it fits when the
# class object is what a read of the inherited member promises, and being a class statement
# does not make it a class variable the base had to declare. Over another nested class it is
# compared as a class object too.
from typing import ClassVar, Optional, reveal_type


class Base:
    Handler = None
    Meta: Optional[type] = None
    Options: ClassVar[Optional[type]] = None
    Plain = int

    class Inner:
        pass


class Sub(Base):
    class Handler:
        def handle(self) -> None: ...

    class Meta:
        pass

    class Options:
        pass

    # E: `Sub.Plain` has type `type[Sub.Plain]`, which is not assignable to `type[int]`
    class Plain:
        pass

    # E: `Sub.Inner` has type `type[Sub.Inner]`, which is not assignable to `type[Base.Inner]`
    class Inner:
        pass


reveal_type(Sub.Handler)  # E: revealed type: type[Sub.Handler]
Sub.Handler().handle()
