from typing import Annotated

StrictInt = Annotated[int, ...]
StrictStr = Annotated[str, ...]
StrictBool = Annotated[bool, ...]
