# The managers of relations: a reverse foreign key's, and a many-to-many relation's.
from typing import Generic, TypeVar

_T = TypeVar("_T")
_Through = TypeVar("_Through")

class RelatedManager(Generic[_T]):
    def first(self) -> _T | None: ...

class ManyRelatedManager(Generic[_T, _Through]):
    def first(self) -> _T | None: ...
