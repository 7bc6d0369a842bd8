# A small stand-in for pydantic's stubs: the shapes the checker reads of them.
from . import dataclasses as dataclasses
from .config import ConfigDict as ConfigDict
from .fields import Field as Field, PrivateAttr as PrivateAttr
from .main import BaseModel as BaseModel
from .root_model import RootModel as RootModel
from .functional_validators import (
    AfterValidator as AfterValidator,
    BeforeValidator as BeforeValidator,
    PlainValidator as PlainValidator,
    WrapValidator as WrapValidator,
)
from .types import StrictBool as StrictBool, StrictInt as StrictInt, StrictStr as StrictStr
