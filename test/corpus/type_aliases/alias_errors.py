# A type alias cannot be redefined, its value must be a type, and a `type` statement must
# declare the type parameters it uses.
from typing import TypeAlias, TypeVar

T = TypeVar("T")

type Text = str
Text = int  # E: Cannot redefine existing type alias `Text`

Bad: TypeAlias = 3  # E: Number literal cannot be used in annotations
three = 3
NotAType: TypeAlias = three  # E: Expected `NotAType` to be a type alias, got `Literal[3]`
type Items = list[T]  # E: Type parameters used in `Items` but not declared
type Loop = Loop  # E: Found cyclic self-reference in `Loop`
