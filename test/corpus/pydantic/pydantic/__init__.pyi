# A small stand-in for pydantic's stubs: the shapes the checker reads of them.
from . import dataclasses as dataclasses
from .config import ConfigDict as ConfigDict
from .fields import Field as Field, PrivateAttr as PrivateAttr
from .main import BaseModel as BaseModel
from .root_model import RootModel as RootModel
