from typing import Any

from .base import Mapped as Mapped
from .properties import MappedColumn

def mapped_column(
    *args: Any,
    type_: Any = None,
    nullable: bool | None = None,
    primary_key: bool = False,
    default: Any = None,
    **kw: Any,
) -> MappedColumn[Any]: ...
