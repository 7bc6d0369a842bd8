# A `RootModel[T]` subclass is built from its root value; in lax mode the root is not checked
# (validation converts it), and a field typed with a root model also takes the root value.
from pydantic import BaseModel, RootModel


class Ids(RootModel[list[int]]):
    pass


class Holder(BaseModel, strict=True):
    ids: Ids


class Settings(BaseModel, frozen=True):
    debug: bool = False


def build(xs: list[int], h: Holder, s: Settings) -> None:
    Ids(xs)
    Ids("anything")
    Ids()  # E: Missing argument `root`
    Holder(ids=xs)
    Holder(ids=Ids(xs))
    Holder(ids="no")  # E: Argument `Literal['no']` is not assignable to parameter `ids`
    s.debug = True  # E: Cannot set field `debug`
