# An alias may refer to itself only inside a type that gives the reference a meaning.
from typing import TypeAlias, TypeAliasType, TypeVar, Union

type Bare = Bare  # E: Found cyclic self-reference in `Bare`
type OrInt = OrInt | int  # E: Found cyclic self-reference in `OrInt`
type ListOfSelf = list[ListOfSelf]  # E: Found cyclic self-reference in `ListOfSelf`
type PairWithSelf = tuple[int, PairWithSelf]  # E: Found cyclic self-reference in `PairWithSelf`
type Tree = list[Tree] | None


# A cycle may run through other aliases of the module, in every alias style.
type First = Second  # E: Found cyclic self-reference in `First`
type Second = First  # E: Found cyclic self-reference in `Second`
type Widened = Narrowed | int  # E: Found cyclic self-reference in `Widened`
type Narrowed = Widened | str  # E: Found cyclic self-reference in `Narrowed`
Mutual1: TypeAlias = Union["Mutual2", int]  # E: Found cyclic self-reference in `Mutual1`
Mutual2: TypeAlias = Union["Mutual1", str]  # E: Found cyclic self-reference in `Mutual2`
Call1 = TypeAliasType("Call1", "Call2")  # E: Found cyclic self-reference in `Call1`
Call2 = TypeAliasType("Call2", Call1)  # E: Found cyclic self-reference in `Call2`

# Through a container the other alias gives the reference a meaning.
type Node = int | Children
type Children = list[Node]
type Plain = Other | None
type Other = int

T = TypeVar("T")
Nested = TypeAliasType("Nested", T | list["Nested[T]"], type_params=(T,))


def nodes(n: Node, p: Plain, x: Nested[int]) -> None:
    ok: Node = [1, [2, [3]]]
    bad: Node = [1, ["a"]]  # E: is not assignable to
    other: Plain = None
    nested: Nested[int] = [1, [2]]
