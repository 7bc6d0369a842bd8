import codecs
import functools

from .words import *
from .words import _registry

# Set again as some modules do: every module has it already.
__package__ = __name__

# A generic function under another name: its type parameters are not in scope in the stub.
wraps = functools.wraps


class Encoder(codecs.BufferedIncrementalEncoder):
    # Private, and the implementation of the base's abstract method.
    def _buffer_encode(self, input, errors, final):
        return (input.encode(), len(input))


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
