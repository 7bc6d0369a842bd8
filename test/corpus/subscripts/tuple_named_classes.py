# Only the builtin class `tuple` subscripts as the tuple form, under any name it is imported
# as; a class of another module that is named `tuple` subscripts as the class it is.
import builtins
from typing import reveal_type

import records
from builtins import tuple as Row

reveal_type(Row[int, str])  # E: revealed type: type[tuple[int, str]]
reveal_type(builtins.tuple[int, ...])  # E: revealed type: type[tuple[int, ...]]
reveal_type(records.tuple[0])  # E: revealed type: str
records.plain.tuple[int]  # E: Expected 0 type arguments for `tuple`, got 1

# --- records/__init__.py
from records import plain as plain


class tuple:
    def __class_getitem__(cls, item: int) -> str: ...
# --- records/plain.py
class tuple: ...
