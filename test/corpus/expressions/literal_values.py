# Literal expressions have literal types; long literals and computed values widen.
from typing import reveal_type

reveal_type("a" "b")  # E: revealed type: Literal['ab']
reveal_type(b"ab")  # E: revealed type: Literal[b'ab']
reveal_type(1 + 2)  # E: revealed type: Literal[3]
reveal_type(7 // 2)  # E: revealed type: Literal[3]
reveal_type(2**64)  # E: revealed type: int
reveal_type(-1)  # E: revealed type: Literal[-1]
reveal_type(not None)  # E: revealed type: Literal[True]
reveal_type(1.5)  # E: revealed type: float
reveal_type(...)  # E: revealed type: EllipsisType
reveal_type("a" + "b")  # E: revealed type: LiteralString

