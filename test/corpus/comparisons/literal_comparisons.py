# Identity comparisons of literals whose outcome is fixed are reported.
from typing import reveal_type

x = 1 is 2  # E: Identity comparison `1 is 2` is always False
y = True is True  # E: Identity comparison `True is True` is always True
z = "a" is not "a"
n = None is 1  # E: Identity comparison `None is 1` is always False
reveal_type(1 is None)  # E: revealed type: bool  # E: Identity comparison `1 is None` is always False
