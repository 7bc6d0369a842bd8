from abc import ABCMeta
from typing import Any, dataclass_transform

from ..fields import Field, PrivateAttr

def NoInitField(*, init: bool = False) -> Any: ...
@dataclass_transform(kw_only_default=True, field_specifiers=(Field, PrivateAttr, NoInitField))
class ModelMetaclass(ABCMeta): ...
