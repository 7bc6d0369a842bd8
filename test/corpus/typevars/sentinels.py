# A sentinel is declared by a call of `Sentinel` with its name as the one positional argument;
# a `repr` keyword must be a string.
from typing_extensions import Sentinel

MISSING = Sentinel("MISSING")
NOTHING = Sentinel("NOTHING", repr="<nothing>")

TOO_MANY = Sentinel("TOO_MANY", 2, 3)  # E: Sentinel only takes one positional argument
NO_NAME = Sentinel()  # E: Sentinel requires a name as the first argument
NOT_TEXT = Sentinel(3)  # E: Argument `Literal[3]` is not assignable to parameter `name` with type `str`
BAD_REPR = Sentinel("BAD_REPR", repr=3)  # E: Invalid type for sentinel `repr` Literal[3]
ODD = Sentinel("ODD", color="red")  # E: Unexpected keyword argument `color` to sentinel
kw: dict[str, str] = {}
SPREAD = Sentinel("SPREAD", **kw)  # E: Cannot pass unpacked keyword arguments to sentinel
