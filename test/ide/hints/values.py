import enum
from typing import Literal


class Foo:
    def run(self, n: int) -> None:
        pass

    @classmethod
    def build(cls, n: int) -> "Foo":
        return cls()


def make_foo() -> Foo:
    return Foo()


def pair() -> tuple[int, str]:
    return 1, ""


class Color(enum.Enum):
    RED = 1


a = make_foo()
#^ hint: : Foo
b = Foo()
#^ hint: none
t1 = (a, 1)
# ^ hint: none
t2 = (a, b)
# ^ hint: : tuple[Foo, Foo]
t3 = ()
# ^ hint: none
fs = f"{a}"
# ^ hint: : str
n = None
#^ hint: none
e = ...
#^ hint: none
r = Color.RED
#^ hint: none


class Palette:
    default: "Literal[Color.RED]" = Color.RED


# The attribute names something else than the member, so the hint still tells the reader
# which member it is.
pd = Palette().default
# ^ hint: : Literal[Color.RED]
u, v = pair()
#^ hint: : int
#^ edit: none
#   ^ hint: : str
a.run(1)
#     ^ hint: n=
Foo.build(2)
#         ^ hint: n=
a.run(n=1)
#       ^ hint: none


def takes(x: int, *rest: int, key: int = 0) -> None:
    pass


takes(1, 2, key=3)
#     ^ hint: x=
#        ^ hint: *rest=
#               ^ hint: none
# A method reached through its class takes the receiver as its first argument, which is left
# unlabelled like any receiver; so does a plain function whose first parameter is named so.
Foo.run(a, 1)
#       ^ hint: none
#          ^ hint: n=


def receiver_named(self: int, value: int) -> None:
    pass


receiver_named(1, 2)
#              ^ hint: none
#                 ^ hint: value=
# A name a pattern captures is judged by the subject it matched; it has no edit.
match pair():
    case whole:
#             ^ hint: : tuple[int, str]
#             ^ edit: none
        pass
match 1:
    case one:
#           ^ hint: none
        pass
