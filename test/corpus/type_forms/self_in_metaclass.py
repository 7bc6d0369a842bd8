# `Self` has no meaning in a metaclass; in a plain class it is the class.
from typing_extensions import Self


class Meta(type):
    def make(cls) -> Self: ...  # E: `Self` cannot be used in a metaclass


class Plain:
    def make(self) -> Self: ...
