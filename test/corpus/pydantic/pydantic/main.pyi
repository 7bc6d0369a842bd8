from typing import Any, ClassVar, Self

from ._internal._model_construction import ModelMetaclass
from .config import ConfigDict

class BaseModel(metaclass=ModelMetaclass):
    model_config: ClassVar[ConfigDict]
    def __init__(self, /, **data: Any) -> None: ...
    @classmethod
    def model_construct(cls, _fields_set: set[str] | None = None, **values: Any) -> Self: ...
    def model_dump(self) -> dict[str, Any]: ...
    @classmethod
    def model_validate(
        cls,
        obj: Any,
        *,
        strict: bool | None = None,
        by_alias: bool | None = None,
        by_name: bool | None = None,
    ) -> Self: ...
