from typing import Any

from .attributes import InstrumentedAttribute as InstrumentedAttribute
from .base import Mapped as Mapped
from .decl_api import DeclarativeBase as DeclarativeBase
from .properties import MappedColumn

def mapped_column(
    *args: Any,
    type_: Any = None,
    nullable: bool | None = None,
    primary_key: bool = False,
    default: Any = None,
    **kw: Any,
) -> MappedColumn[Any]: ...
