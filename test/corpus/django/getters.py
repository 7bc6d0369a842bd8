# A member declared as Django's `_Getter[T]` holds a `T`, in any class.
from typing import reveal_type

from django.utils.functional import _Getter


class Config:
    value: _Getter[int]


def read(c: Config) -> None:
    reveal_type(c.value)  # E: revealed type: int
