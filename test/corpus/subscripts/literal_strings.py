# Indexing and slicing a string or bytes literal with literal bounds gives the character (or
# byte value); an index past the end is reported.
from typing import reveal_type

reveal_type("abc"[-1])  # E: revealed type: Literal['c']
reveal_type("h\u00e9llo"[1])  # E: revealed type: Literal['é']
reveal_type("abcdef"[1:5:2])  # E: revealed type: Literal['bd']
reveal_type("abc"[::-1])  # E: revealed type: Literal['cba']
reveal_type("abc"[5:])  # E: revealed type: Literal['']
reveal_type(b"AB"[-1])  # E: revealed type: Literal[66]
"abc"[5]  # E: Index `5` out of range for string with 3 elements
b"AB"[2]  # E: Index `2` out of range for bytes with 2 elements
