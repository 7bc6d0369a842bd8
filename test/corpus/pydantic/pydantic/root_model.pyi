from typing import Any, Generic, TypeVar

from .main import BaseModel

RootModelRootType = TypeVar("RootModelRootType")

class RootModel(BaseModel, Generic[RootModelRootType]):
    root: RootModelRootType
    def __init__(self, /, root: RootModelRootType = ..., **data: Any) -> None: ...
