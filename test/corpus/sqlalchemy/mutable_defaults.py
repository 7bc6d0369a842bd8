# In a class whose field function is `mapped_column`, a list, dict or set display as the
# default is refused (every instance would share it); a factory is the way to give one.
from typing import dataclass_transform

from sqlalchemy.orm import Mapped, mapped_column


@dataclass_transform(field_specifiers=(mapped_column,))
class Base:
    pass


class Item(Base):
    tags: Mapped[list[int]] = mapped_column(default=[])  # E: Mutable default for field `tags` is not allowed; use `default_factory`
    counts: Mapped[dict[str, int]] = mapped_column(default={})  # E: Mutable default for field `counts` is not allowed; use `default_factory`
    seen: Mapped[set[int]] = mapped_column(default={1})  # E: Mutable default for field `seen` is not allowed; use `default_factory`
    made: Mapped[list[int]] = mapped_column(default_factory=list)
    pair: Mapped[tuple[int, int]] = mapped_column(default=(1, 2))
    # Two defaults are the error that is reported, not the mutable one.
    both: Mapped[list[int]] = mapped_column(default=[], default_factory=list)  # E: `both` cannot specify more than one of `default`, `default_factory`, and `factory`
