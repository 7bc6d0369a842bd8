# A type comment is read as a quoted annotation: it may name a class defined further on, and a
# string inside it is one more quoted annotation.
from typing import List, Optional, reveal_type

first = None  # type: Optional[Later]
items = []  # type: List["Later"]
quoted = None  # type: Optional["Later"]


class Later:
    pass


reveal_type(first)  # E: revealed type: Later | None
reveal_type(items)  # E: revealed type: list[Later]
reveal_type(quoted)  # E: revealed type: Later | None

unknown = 1  # type: Missing  # E: Could not find name `Missing`
