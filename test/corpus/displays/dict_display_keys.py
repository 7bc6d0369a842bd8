# A dict built from a display with string keys knows its keys, and still takes other string keys
# of its value type, like any dict of str.
from typing import reveal_type


class Row: ...
class Column: ...


SPLITTERS = {"row": Row, "column": Column}


def pick(name: str, anything) -> None:
    SPLITTERS[name]  # !E: Invalid key
    reveal_type(SPLITTERS[name])  # E: revealed type: type[Column] | type[Row]
    SPLITTERS[anything]  # !E: Invalid key
    reveal_type(SPLITTERS["row"])  # E: revealed type: type[Row]
    SPLITTERS[0]  # E: Invalid key for dict, got `Literal[0]`


def extend() -> None:
    defaults = {"name": "x", "url": "y"}
    reveal_type(defaults["other"])  # E: revealed type: str
