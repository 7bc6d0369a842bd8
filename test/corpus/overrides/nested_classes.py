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

    # Both types are printed together, and their short names clash: each is named with its
    # module and place.
    # E: `Sub.Inner` has type `type[overrides.nested_classes.Sub.Inner@36:11-16]`, which is not
    #  assignable to `type[overrides.nested_classes.Base.Inner@14:11-16]`
    class Inner:
        pass


reveal_type(Sub.Handler)  # E: revealed type: type[Sub.Handler]
Sub.Handler().handle()
