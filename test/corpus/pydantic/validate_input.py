# A `model_validate` input written as a dict display is checked like the model's construction:
# integer literals against the fields' bounds, nested models and lists of models included.
from typing import Any

from pydantic import BaseModel, Field


class Inner(BaseModel):
    size: int = Field(ge=0)


class Outer(BaseModel):
    count: int = Field(gt=0, le=10)
    inner: Inner
    items: list[Inner] = []


class Derived(Outer):
    extra: int = 0


class OwnInit(BaseModel):
    count: int = Field(gt=0)

    def __init__(self, **data: Any) -> None: ...


def inputs(extra: dict[str, Any], n: int) -> None:
    Outer.model_validate({"count": 1, "inner": {"size": 0}})
    Outer.model_validate({"count": 0, "inner": {"size": 1}})  # E: Argument value `Literal[0]` violates Pydantic `gt` constraint `Literal[0]` for field `count`
    Outer.model_validate({"count": 11, "inner": {"size": 1}})  # E: violates Pydantic `le` constraint `Literal[10]` for field `count`
    Outer.model_validate(obj={"count": 0, "inner": {"size": 1}})  # E: violates Pydantic `gt` constraint
    Derived.model_validate({"count": 0, "inner": {"size": 1}})  # E: violates Pydantic `gt` constraint
    # Nested models and lists of models are followed.
    Outer.model_validate({"count": 1, "inner": {"size": -1}})  # E: violates Pydantic `ge` constraint `Literal[0]` for field `size`
    Outer.model_validate({"count": 1, "inner": {"size": 1}, "items": [{"size": -2}]})  # E: violates Pydantic `ge` constraint
    # A key written before an unpacked mapping may be replaced by it; one written after it may not.
    Outer.model_validate({"count": 0, **extra})
    Outer.model_validate({**extra, "count": 0})  # E: violates Pydantic `gt` constraint
    # Values that are not literals, inputs that are not displays, and models with an
    # `__init__` of their own are not examined.
    Outer.model_validate({"count": n, "inner": {"size": 1}})
    Outer.model_validate(extra)
    OwnInit.model_validate({"count": 0})
