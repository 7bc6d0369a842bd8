# A root model over an alias of `Annotated[T, Strict()]` validates strictly, so its root is
# checked against T; the mark also reaches it through a type argument and through a subclass.
# An alias without the mark, or the mark written in place, leaves the root lax.
from typing import Annotated

import pydantic.types
from pydantic import RootModel, StrictInt
from pydantic.types import Strict

StrictAlias = Annotated[int, Strict()]
LaxAlias = Annotated[int, "doc"]


class ByAlias(RootModel[StrictAlias]):
    pass


class ByImportedAlias(RootModel[StrictInt]):
    pass


class ByAttribute(RootModel[pydantic.types.StrictStr]):
    pass


class Nested(RootModel[list[StrictAlias]]):
    pass


class Inherited(ByAlias):
    pass


class Lax(RootModel[LaxAlias]):
    pass


class InPlace(RootModel[Annotated[int, Strict()]]):
    pass


def build() -> None:
    ByAlias(1)
    ByAlias("x")  # E: Argument `Literal['x']` is not assignable to parameter `root` with type `int`
    ByImportedAlias("x")  # E: Argument `Literal['x']` is not assignable to parameter `root`
    ByAttribute(1)  # E: Argument `Literal[1]` is not assignable to parameter `root` with type `str`
    Nested(["x"])  # E: Argument `list[str]` is not assignable to parameter `root` with type `list[int]`
    Inherited("x")  # E: Argument `Literal['x']` is not assignable to parameter `root`
    Lax("x")
    InPlace("x")
