"""A module docstring
that spans lines."""
from typing import Literal

X: Literal["""two
lines"""] = """two
lines"""
raw = r"""raw \
text
here"""
data = b"""bytes
across lines"""
joined = "one \
continued"
f = f"""a {X}
b {raw!r:>{10}}
c"""


def g():
    """Function docstring,
    indented."""
    return """x
    y"""
