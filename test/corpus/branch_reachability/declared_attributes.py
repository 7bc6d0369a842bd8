# An attribute read in a branch test is decided by the member's declaration: an annotated
# class or instance attribute, a property with a declared return type or a descriptor whose
# `__get__` declares one. A member whose type is only inferred (an unannotated assignment, a
# property or `__get__` without a return annotation) and the value of an enum member decide
# nothing, so both paths stay open. Every class the receiver may be must declare the member.
from enum import Enum
from typing import ClassVar, Literal


class Settings:
    debug: ClassVar[Literal[False]] = False
    verbose: Literal[True]
    quiet = False

    def __init__(self) -> None:
        self.verbose = True

    @property
    def strict(self) -> Literal[False]:
        return False

    @property
    def loose(self):
        return False


class Never:
    def __get__(self, obj: object, owner: type) -> Literal[False]:
        return False


class Inferred:
    def __get__(self, obj: object, owner: type):
        return False


class Guarded:
    never = Never()
    inferred = Inferred()


class Other:
    debug = False


class Color(Enum):
    RED = 0


def declared(s: Settings, g: Guarded) -> None:
    if s.debug:
        print("class variable")  # E: This code is unreachable
    if Settings.debug:
        print("through the class")  # E: This code is unreachable
    if s.verbose:
        pass
    else:
        print("instance variable")  # E: This code is unreachable
    if s.strict:
        print("property")  # E: This code is unreachable
    if g.never:
        print("descriptor")  # E: This code is unreachable


def inferred(s: Settings, g: Guarded, either: Settings | Other) -> None:
    if s.quiet:
        print("assigned")
    if s.loose:
        print("property")
    if g.inferred:
        print("descriptor")
    if either.debug:
        print("one class infers")
    if Color.RED.value:  # E: Integer literal used as condition
        print("enum value")
