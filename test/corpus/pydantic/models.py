# A pydantic model is dataclass-like: its fields are keyword parameters of `__init__`, which
# in lax mode accept what validation converts (a numeric string for an `int`), every extra
# keyword unless `extra="forbid"`, and an alias in place of the name.
from typing import reveal_type

from pydantic import BaseModel, ConfigDict, Field


class User(BaseModel):
    id: int
    name: str = "anonymous"
    tags: list[str] = Field(default_factory=list)
    _secret: str = "x"


class Strict(BaseModel, strict=True):
    id: int


class Closed(BaseModel, extra="forbid"):
    id: int


class Aliased(BaseModel):
    user_id: int = Field(alias="userId")


class ByName(BaseModel):
    model_config = ConfigDict(populate_by_name=True)
    user_id: int = Field(alias="userId")


class Wrong(BaseModel, extra="sometimes"):  # E: Invalid value for `extra`
    id: int


# The bad value is reported where it is written.
class WrongOnItsLine(
    BaseModel,
    extra="Forbid",  # E: Invalid value for `extra`
):
    id: int


def build(n: int, b: bytes) -> None:
    User(id=n)
    User(id="3", name=b)
    User(n)  # E: Expected argument `id` to be passed by name
    User(id=n, other=1)
    User(name="x")  # E: Missing argument `id`
    Strict(id="3")  # E: Argument `Literal['3']` is not assignable to parameter `id` with type `int`
    Closed(id=n, other=1)  # E: Unexpected keyword argument `other`
    Aliased(userId=n)
    Aliased(user_id=n)  # E: Missing argument `userId`
    ByName(user_id=n)
    ByName(userId=n)
    reveal_type(User.model_construct(id=n))  # E: revealed type: User
