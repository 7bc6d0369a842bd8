# --- lib.py
def convert(value, base=10):
    """Converts.

    Args:
        value: the value from the source.
    """
    return value


def scale(factor):
    return factor


class Gauge:
    def __init__(self, limit):
        self.limit = limit

    def read(self, unit):
        """Reads.

        Args:
            unit: the unit from the source.
        """
# --- lib.pyi
# The stub documents only what the source leaves undocumented, and `convert` differently.
def convert(value: str, base: int = 10) -> int:
    """Converts.

    Args:
        value: the value from the stub.
    """

def scale(factor: float) -> float:
    """Scales.

    Args:
        factor: how much, from the stub.
    """

class Gauge:
    def __init__(self, limit: int) -> None: ...
    def read(self, unit: str) -> float: ...
# --- main.py
from lib import Gauge, convert, scale

# A keyword's documentation comes from the source first, from the stub when the source has
# no docstring; its type from the stub the checker reads.
convert(value="1")
#       ^ hover: (parameter) value: str
#       ^ hover: the value from the source.
#       ^ def: lib.py:1:13
#       ^ decl: lib.pyi:2:13
scale(factor=2.0)
#     ^ hover: (parameter) factor: float
#     ^ hover: how much, from the stub.
#     ^ def: lib.py:10:11
#     ^ decl: lib.pyi:9:11
Gauge(1).read(unit="m")
#             ^ hover: (parameter) unit: str
#             ^ hover: the unit from the source.
Gauge(limit=3)
#     ^ hover: limit: int
#     ^ def: lib.py:15:24
#     ^ decl: lib.pyi:17:24
# A keyword that names no parameter has no hover; its definition is the callee's.
convert(radix=2)
#       ^ hover: none
#       ^ def: lib.py:1:5



# A parameter is documented from the docstring of its function at the top level of the
# module only; a keyword of a method call is documented all the same.
def top(count: int) -> None:
#       ^ hover: how many.
    """Top.

    Args:
        count: how many.
    """


class Holder:
    def method(self, count: int) -> None:
#                    ^ !hover: **Parameter
        """Method.

        Args:
            count: how many, in a method.
        """


top(count=1)
#   ^ hover: how many.
Holder().method(count=1)
#               ^ hover: how many, in a method.


# A use of a parameter in the body is documented as the parameter is; an entry of blanks
# documents nothing, and an entry over two lines keeps both, joined by a hard line break.
def spread(width: int, depth: int, name: str) -> str:
    """Spread.

    Args:
        width: how wide,
            in columns.
        depth:   
        name:   the name.   
    """
    used = width + depth
#          ^ hover: **Parameter `width`**\nhow wide,  \nin columns.
#                  ^ !hover: **Parameter
    return name + str(used)
#          ^ hover: **Parameter `name`**\nthe name.
#                     ^ !hover: **Parameter
