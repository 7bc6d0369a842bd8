# A package marked py.typed whose modules star-import each other: the names a star import
# brings (its own `Literal` class, `typing` names the other module imported), a private name
# another module imports, defaults that are literals or a `None` under a narrower annotation.
from .grammar import kind, pair, parse, registered, tokens
from .words import Literal, Word

__all__ = ["Literal", "Word", "kind", "pair", "parse", "registered", "tokens"]
