# Only a comment that starts with `type:` annotates. `# type: ignore` keeps its meaning, and a
# `#` inside a string is no comment.
from typing import reveal_type

silenced = 1  # type: ignore
other = 1  # type: ignore[misc]
# A suppression after a type comment applies to the line as ever.
both = ""  # type: int  # type: ignore
reveal_type(both)  # E: revealed type: int
described = 1  # type of thing
reveal_type(described)  # E: revealed type: Literal[1]
text = "# type: str"
reveal_type(text)  # E: revealed type: Literal['# type: str']
quoted = 1  # the type: str
reveal_type(quoted)  # E: revealed type: Literal[1]
wrong: str = 1  # type: ignore


def ignored(a):  # type: ignore
    return a


reveal_type(ignored)  # E: revealed type: (a: Unknown) -> Unknown


def misplaced(a):
    """Docstring."""
    # type: (int) -> None
    pass


reveal_type(misplaced)  # E: revealed type: (a: Unknown) -> None
