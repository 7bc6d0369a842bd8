# A `mapped_column(...)` call holds the Python type of its type engine: optional unless
# `nullable=False` or (without `nullable`) `primary_key=True`; an annotated `Mapped[...]`
# target and `**` keywords keep the stubs' result.
import enum
from typing import Any, TypeAlias, reveal_type

from sqlalchemy import Enum, Integer, String
from sqlalchemy.orm import Mapped, mapped_column


class Color(enum.Enum):
    RED = 1


def columns(kw: dict[str, Any]) -> None:
    reveal_type(mapped_column(String(30)))  # E: revealed type: MappedColumn[str | None]
    reveal_type(mapped_column(String(30), nullable=False))  # E: revealed type: MappedColumn[str]
    reveal_type(mapped_column(String, primary_key=True))  # E: revealed type: MappedColumn[str]
    reveal_type(mapped_column(String, nullable=True, primary_key=True))  # E: revealed type: MappedColumn[str | None]
    reveal_type(mapped_column("name", Integer, nullable=False))  # E: revealed type: MappedColumn[int]
    reveal_type(mapped_column(type_=Integer(), nullable=False))  # E: revealed type: MappedColumn[int]
    reveal_type(mapped_column("a", "b", Integer))  # E: revealed type: MappedColumn[Any]
    reveal_type(mapped_column(Enum(Color), nullable=False))  # E: revealed type: MappedColumn[Color]
    reveal_type(mapped_column(Enum("a", "b")))  # E: revealed type: MappedColumn[Any]
    reveal_type(mapped_column(Integer, **kw))  # E: revealed type: MappedColumn[Any]


IntAlias: TypeAlias = Integer
type StrAlias = String
type SelfAlias = SelfAlias | Integer  # E: Found cyclic self-reference in `SelfAlias`


def aliased_columns() -> None:
    # An alias of an engine class stands for the class.
    reveal_type(mapped_column(IntAlias, nullable=False))  # E: revealed type: MappedColumn[int]
    reveal_type(mapped_column(StrAlias))  # E: revealed type: MappedColumn[str | None]
    reveal_type(mapped_column(SelfAlias))  # E: revealed type: MappedColumn[Any]


def unpacked_columns(a: tuple[Any, ...]) -> None:
    # An unpacked argument holds no type engine of its own; the one after it still counts.
    reveal_type(mapped_column(*a, Integer))  # E: revealed type: MappedColumn[int | None]
    reveal_type(mapped_column(*a, Integer, nullable=False))  # E: revealed type: MappedColumn[int]
    reveal_type(mapped_column(*a))  # E: revealed type: MappedColumn[Any]


class User:
    id: Mapped[int] = mapped_column(Integer, primary_key=True)
