# `dataclass_transform` makes a decorator, a base class or a metaclass produce dataclasses,
# with its defaults and field specifiers.
from typing import Any, dataclass_transform, reveal_type


def model_field(*, default: Any = None, init: bool = True, kw_only: bool = False) -> Any: ...


@dataclass_transform(kw_only_default=True, field_specifiers=(model_field,))
def model[T](cls: type[T]) -> type[T]:
    return cls


@model
class User:
    name: str
    age: int = 0


@dataclass_transform()
class ModelBase:
    def __init_subclass__(cls, *, frozen: bool = False) -> None: ...


class Record(ModelBase, frozen=True):
    id: int
    note: str = model_field(default="")


def build(s: str, n: int) -> None:
    User(name=s, age=n)
    User(s)  # E: Expected argument `name` to be passed by name
    r = Record(n)
    reveal_type(r.id)  # E: revealed type: int
    r.id = 2  # E: Cannot set field `id`
