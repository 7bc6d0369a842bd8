# The bounds of a model field (`gt`, `ge`, `lt`, `le`, from `Field(...)` as the value or inside
# `Annotated[...]`) must fit the field's type, an integer default must satisfy them, and
# construction checks literal arguments against them.
from decimal import Decimal
from typing import Annotated

from pydantic import BaseModel, Field


class Bounded(BaseModel):
    low: int = Field(default=-1, gt=0)  # E: Default value `Literal[-1]` violates Pydantic `gt` constraint `Literal[0]` for field `low`
    zero: int = Field(default=0, gt=0)  # E: Default value `Literal[0]` violates Pydantic `gt` constraint
    zero_ok: int = Field(default=0, ge=0)  # !E: violates
    both: int = Field(default=20, ge=0, le=10, lt=5)  # E: violates Pydantic `lt` constraint `Literal[5]` # E: violates Pydantic `le` constraint `Literal[10]`
    not_literal: int = Field(default=int("3"), gt=5)  # !E: violates
    price: Decimal = Field(gt=1.5)  # !E: not assignable
    flag_bound: Decimal = Field(gt=True)  # E: Pydantic `gt` value has type `Literal[True]`, which is not assignable to field type `Decimal`
    word: int = Field(gt="a")  # E: Pydantic `gt` value has type `Literal['a']`, which is not assignable to field type `int`


class FromAnnotation(BaseModel):
    count: Annotated[int, Field(gt=0)]
    size: Annotated[int, Field(ge=1)] = 5
    wrong: Annotated[str, Field(lt=3)]  # E: Pydantic `lt` value has type `Literal[3]`, which is not assignable to field type `str`


def build(n: int) -> None:
    FromAnnotation(count=1, wrong="x")
    FromAnnotation(count=0, wrong="x")  # E: Argument value `Literal[0]` violates Pydantic `gt` constraint `Literal[0]` for field `count`
    FromAnnotation(count=n, size=0, wrong="x")  # E: Argument value `Literal[0]` violates Pydantic `ge` constraint `Literal[1]` for field `size`
    FromAnnotation(wrong="x")  # E: Missing argument `count`
