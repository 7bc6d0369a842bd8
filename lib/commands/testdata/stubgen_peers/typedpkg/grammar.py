from .words import *
from .words import _registry


def kind(x: int):
    if x > 0:
        return "pos"
    return "neg"


def parse(text: str, marker: str = None, strict=False, depth=0, ratio=-1.5, name="x") -> Optional[Literal]:
    if strict:
        return Literal(text + str(marker) + str(depth) + str(ratio) + name)
    return None


def pair(a: Union[int, str]) -> Tuple[int, int]:
    return (1, 2)


def tokens(text: str):
    return (Word(part) for part in text.split())


def registered():
    return _registry
