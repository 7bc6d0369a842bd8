# A frozen model, by its configuration or by its class keyword, rejects every assignment to its
# fields; a field declared frozen rejects assignments to itself alone.
from pydantic import BaseModel, ConfigDict, Field


class Configured(BaseModel):
    model_config = ConfigDict(frozen=True)
    x: int


class Keyword(BaseModel, frozen=True):
    x: int


class Mixed(BaseModel):
    fixed: int = Field(frozen=True)
    free: int = 0


def change(c: Configured, k: Keyword, m: Mixed) -> None:
    c.x = 2  # E: Cannot set field `x`\n  This field belongs to a frozen Pydantic model
    k.x = 2  # E: Cannot set field `x`\n  This field belongs to a frozen Pydantic model
    m.fixed = 2  # E: Cannot set field `fixed`\n  This field is marked as frozen by Pydantic
    m.free = 2
