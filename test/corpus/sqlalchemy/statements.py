# The keywords of `filter_by(...)` on a `select(Model)` chain and of `values(...)` on an
# `update(Model)` chain name the model's mapped columns and take values of their types.
from typing import Annotated, Any, ClassVar

import otherlib
from sqlalchemy import String, select, update
from sqlalchemy.orm import DeclarativeBase, InstrumentedAttribute, Mapped, mapped_column
from sqlmodel import SQLModel


class Base(DeclarativeBase):
    pass


class User(Base):
    __tablename__ = "users"
    id: Mapped[int] = mapped_column(primary_key=True)
    name: Mapped[str] = mapped_column(String(30))
    nickname: Mapped[str | None]
    tags: ClassVar[list[str]] = []
    _secret: Mapped[int]
    plain: int = 0


class Admin(User):
    level: Mapped[int]
    score: Annotated[Mapped[int], "points"]


class Address(Base):
    __tablename__ = "addresses"
    email: Mapped[str]


class HeroBase(SQLModel):
    name: str


class Hero(HeroBase, table=True):
    id: int | None = None


class Empty(Base):
    pass


def selects(name: str, kw: dict[str, Any]) -> None:
    select(User).filter_by(name=name, id=1)
    select(User).where(User.id == 1).order_by(User.name).filter_by(name=name)
    select(User).filter_by(nam=name)  # E: Unexpected SQLAlchemy filter_by field `nam`\n  Did you mean `name`?
    select(User).filter_by(zzz=name)  # E: Unexpected SQLAlchemy filter_by field `zzz`
    select(User).filter_by(name=1)  # E: `Literal[1]` is not assignable to field `name` with type `str`
    select(User).filter_by(nickname=None)
    # Class variables, private names and unmapped attributes are no columns.
    select(User).filter_by(tags=[])  # E: Unexpected SQLAlchemy filter_by field `tags`
    select(User).filter_by(_secret=1)  # E: Unexpected SQLAlchemy filter_by field `_secret`
    select(User).filter_by(plain=1)  # E: Unexpected SQLAlchemy filter_by field `plain`
    # Inherited columns count; a value built by SQLAlchemy itself is not checked.
    select(Admin).filter_by(level=1, name="x")
    select(Admin).filter_by(name=Address.email)
    select(Admin).filter_by(score=1, level="x")  # E: `Literal['x']` is not assignable to field `level` with type `int`
    select(User).filter_by(**kw)
    # After a join the statement spans several models.
    select(User).join(Address).filter_by(email="x")
    select(User).select_from(Address).filter_by(email="x")
    # A statement built outside SQLAlchemy, and a model without columns, are not checked.
    otherlib.select(User).filter_by(anything=1)
    select(Empty).filter_by(anything=1)
    select(User).filter_by(email="x")  # E: Unexpected SQLAlchemy filter_by field `email`


def updates(n: int, maybe: InstrumentedAttribute[int] | None) -> None:
    update(User).values(name="x", nickname=None)
    update(User).where(User.id == n).values(nicknam="x")  # E: Did you mean `nickname`?
    update(User).values(zzz=1)  # E: Unexpected SQLAlchemy update field `zzz`
    update(User).values(id="x")  # E: `Literal['x']` is not assignable to field `id` with type `int`
    update(User).values(name=User.nickname)
    update(User).values(id=maybe)


def sqlmodel_tables() -> None:
    # The class declared `table=True` holds the columns: its annotated fields, inherited ones too.
    select(Hero).filter_by(name="x", id=None)
    select(Hero).filter_by(nme="x")  # E: Did you mean `name`?
    select(HeroBase).filter_by(anything=1)
