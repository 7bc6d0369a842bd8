from typing import Annotated

class Strict:
    def __init__(self, strict: bool = True) -> None: ...

StrictInt = Annotated[int, Strict()]
StrictStr = Annotated[str, Strict()]
StrictBool = Annotated[bool, Strict()]
