# What an annotation says of a model field beyond its type: strict aliases make the field
# strict, validators that replace the input make it accept anything, other metadata is not
# followed by the input checks.
from typing import Annotated, Any, reveal_type

from pydantic import AfterValidator, BaseModel, BeforeValidator, StrictInt

S = StrictInt


def to_int(v: Any) -> int:
    return int(v)


class Options(BaseModel):
    strict_count: StrictInt
    aliased: S
    wrapped: Annotated[StrictInt, "doc"]
    lax: int
    before: Annotated[int, BeforeValidator(to_int)]
    after: Annotated[int, AfterValidator(to_int)]


def build(n: int) -> None:
    Options(strict_count=n, aliased=n, wrapped=n, lax="3", before=[], after=n)
    Options(strict_count="3", aliased=n, wrapped=n, lax=n, before=n, after=n)  # E: Argument `Literal['3']` is not assignable to parameter `strict_count` with type `int`
    Options(strict_count=n, aliased="3", wrapped=n, lax=n, before=n, after=n)  # E: Argument `Literal['3']` is not assignable to parameter `aliased` with type `int`
    Options(strict_count=n, aliased=n, wrapped="3", lax=n, before=n, after=n)  # E: Argument `Literal['3']` is not assignable to parameter `wrapped` with type `int`
    Options(strict_count=n, aliased=n, wrapped=n, lax=n, before=n, after=[])  # E: is not assignable to parameter `after` with type `LaxInt`
    reveal_type(Options(strict_count=n, aliased=n, wrapped=n, lax=n, before=n, after=n).before)  # E: revealed type: int
