# A deprecated class is reported where it is used, once per expression; the class's own header
# and body use it freely (its methods build and return instances of it).
from typing import TypeAlias

from typing_extensions import deprecated


@deprecated("use New")
class Old:
    def copy(self) -> "Old":
        return Old()

    @classmethod
    def make(cls) -> "Old":
        return Old()

    class Inner:
        def outer(self) -> "Old":
            return Old()


class New:
    pass


Old()  # E: `Old` is deprecated
alias = Old  # E: `Old` is deprecated
New()  # !E: deprecated


def build() -> "Old":  # E: `Old` is deprecated
    return Old()  # E: `Old` is deprecated


# An alias of a deprecated class stands for the class: each use of the alias is reported too.
Legacy: TypeAlias = Old  # E: `Old` is deprecated
type Scoped = Old  # E: `Old` is deprecated
type Generic[T] = Old  # E: `Old` is deprecated
Implicit = Old  # E: `Old` is deprecated

Legacy()  # E: `Old` is deprecated
held: Scoped  # E: `Old` is deprecated
Implicit()  # E: `Old` is deprecated
Kept: TypeAlias = New
Kept()  # !E: deprecated
