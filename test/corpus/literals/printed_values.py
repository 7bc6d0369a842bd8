# A literal's value prints as source that would make it again: strings in single quotes, with
# the quote, the backslash and control characters escaped and everything else as written.
from enum import Enum
from typing import reveal_type

reveal_type("it's")  # E: revealed type: Literal['it\'s']
reveal_type('say "hi"')  # E: revealed type: Literal['say "hi"']
reveal_type("a\\b")  # E: revealed type: Literal['a\\b']
reveal_type("\t\n\r")  # E: revealed type: Literal['\t\n\r']
reveal_type("\x07\x08\x0b\x0c")  # E: revealed type: Literal['\a\b\v\f']
reveal_type("\x00\x1b\x7f")  # E: revealed type: Literal['\x00\x1b\x7f']
reveal_type("café")  # E: revealed type: Literal['café']
reveal_type("")  # E: revealed type: Literal['']

# Bytes spell only tab, line feed and carriage return by letter; every other byte outside the
# printable ASCII range is a hexadecimal escape.
reveal_type(b"\x07\x00\xff")  # E: revealed type: Literal[b'\x07\x00\xff']
reveal_type(b"\t\n\r\x0b\x0c")  # E: revealed type: Literal[b'\t\n\r\x0b\x0c']
reveal_type(b"it's \"q\" \\")  # E: revealed type: Literal[b'it\'s "q" \\']
reveal_type(b"")  # E: revealed type: Literal[b'']


# An enum member prints with its class's own name, not its module's.
class Color(Enum):
    RED = 1
    GREEN = 2


reveal_type(Color.RED)  # E: revealed type: Literal[Color.RED]

# Integers print in decimal whatever their spelling, and fold exactly past 64 bits.
reveal_type(1_000)  # E: revealed type: Literal[1000]
reveal_type(0x10)  # E: revealed type: Literal[16]
reveal_type(0X1_0000_0000_0000_0000)  # E: revealed type: Literal[18446744073709551616]
reveal_type(~9223372036854775807)  # E: revealed type: Literal[-9223372036854775808]
reveal_type(-(-9223372036854775807 - 1))  # E: revealed type: Literal[9223372036854775808]
reveal_type(-9223372036854775807 - 2)  # E: revealed type: Literal[-9223372036854775809]
reveal_type(9223372036854775808 - 1)  # E: revealed type: Literal[9223372036854775807]
reveal_type((-9223372036854775807 - 1) // -1)  # E: revealed type: Literal[9223372036854775808]
reveal_type(7 // -2)  # E: revealed type: Literal[-4]
reveal_type(-7 // -2)  # E: revealed type: Literal[3]
reveal_type(-6 // 3)  # E: revealed type: Literal[-2]

# Unary operators on booleans give integers; on strings and enum members they are errors.
reveal_type(-True)  # E: revealed type: Literal[-1]
reveal_type(~True)  # E: revealed type: Literal[-2]
reveal_type(~False)  # E: revealed type: Literal[-1]
-"a"  # E: Unary `-` is not supported on `Literal['a']`
-Color.RED  # E: Unary `-` is not supported on `Literal[Color.RED]`
