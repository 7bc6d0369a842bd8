# A value of a constrained type variable narrowed to some of its constraints (`str` out of
# `AnyStr`) keeps that narrowing through an augmented assignment (`+=`), as through the
# binary operator: the update is made one constraint at a time and stays tied to the
# variable, so what follows still sees `str`.
from typing import AnyStr, Optional, reveal_type


def write(text: Optional[AnyStr]) -> bytes:
    if not text:
        return b""
    if isinstance(text, (bytes, bytearray)):
        return bytes(text)
    reveal_type(text)  # E: revealed type: str & AnyStr
    text += "\n"
    reveal_type(text)  # E: revealed type: str & AnyStr
    return text.encode("utf-8")


def suffix(name: AnyStr, tail: AnyStr) -> AnyStr:
    name += tail
    reveal_type(name)  # E: revealed type: AnyStr
    if isinstance(name, str):
        name *= 2
        reveal_type(name)  # E: revealed type: str & AnyStr
        name += b"x"  # E: `+=` is not supported between `str` and `Literal[b'x']`
    return name
