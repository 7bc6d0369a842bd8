# A string annotation in a class body names what the module, else the builtins, define under
# the name before what the class body defines: a member annotated with the name it binds, or
# with the name of a method of the class, still means the type. Unquoted, the annotation reads
# the class body as it stands.
from typing import reveal_type


class Model:
    pass


class Fields:
    Model: "Model"
    str: "str" = ""

    def int(self) -> None: ...

    count: "int" = 0
    counts: "list[int]" = []
    total: int = 0  # E: Expected a type form, got instance of `[Self@Fields: Fields](self: Self@Fields) -> None`

    def size(self, n: "int") -> "int":
        return n

    class Inner:
        pass

    inner: "Inner"
    # A name only the class body defines is the class body's.
    other: "list[Inner]"


def use(f: Fields) -> None:
    reveal_type(f.Model)  # E: revealed type: Model
    reveal_type(f.str)  # E: revealed type: str
    reveal_type(f.count)  # E: revealed type: int
    reveal_type(f.counts)  # E: revealed type: list[int]
    reveal_type(f.size(1))  # E: revealed type: int
    reveal_type(f.inner)  # E: revealed type: Fields.Inner
    reveal_type(f.other)  # E: revealed type: list[Fields.Inner]


# A quoted annotation that names only the name it declares is a circular reference.
Alone: "Alone"  # E: Circular reference: the annotation of `Alone` names `Alone` itself
Nested: "list[Nested]" = []  # E: Circular reference: the annotation of `Nested` names `Nested` itself


def local() -> None:
    here: "here"  # E: Circular reference: the annotation of `here` names `here` itself


class Body:
    member: "member"  # E: Could not find name `member`


# A name defined again elsewhere is no circle: the annotation reads the other definition.
class Later:
    pass


later: "Later"  # !E: Circular reference
