# Literal expressions keep their values, and operators on literal operands fold to literals.
from typing import reveal_type

reveal_type(123456789012345678901234567890)  # E: revealed type: Literal[123456789012345678901234567890]
reveal_type(2j)  # E: revealed type: complex
reveal_type(True)  # E: revealed type: Literal[True]
reveal_type(None)  # E: revealed type: None

# An f-string is a literal only when every piece is; interpolated literal strings make a
# `LiteralString`.
reveal_type(f"x{1}")  # E: revealed type: str
reveal_type(f"{'a':{'b'}}")  # E: revealed type: LiteralString
reveal_type(f"{'a':{2}}")  # E: revealed type: str

# Integer arithmetic folds without overflow; floor division rounds down.
reveal_type(-7 // 2)  # E: revealed type: Literal[-4]
reveal_type(3 * 4 - 20)  # E: revealed type: Literal[-8]
reveal_type(9223372036854775807 + 1)  # E: revealed type: Literal[9223372036854775808]

# Unary operators fold too.
reveal_type(~0)  # E: revealed type: Literal[-1]
reveal_type(+True)  # E: revealed type: Literal[1]
reveal_type(not 0)  # E: revealed type: Literal[True]
reveal_type(not "a")  # E: revealed type: Literal[False]
