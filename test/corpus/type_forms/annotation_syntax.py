# Expressions that denote no type cannot be annotations; each kind is named.
from typing import TypeAlias


def f(n: int) -> list[int]: ...


a = b = c = y = 0

x1: 1 + 2  # E: Binary operation `+` cannot be used in annotations
x2: [1]  # E: List literal cannot be used in annotations
x3: (1, 2)  # E: Tuple literal cannot be used in annotations
x4: 3  # E: Number literal cannot be used in annotations
x5: True  # E: Bool literal cannot be used in annotations
x6: -y  # E: Unary operation cannot be used in annotations
x7: a if b else c  # E: If expression cannot be used in annotations
x8: {}  # E: Dict literal cannot be used in annotations
x9: f(1)  # E: Function call cannot be used in annotations
x10: (a or b)  # E: Boolean operation cannot be used in annotations
x11: lambda: 1  # E: Lambda definition cannot be used in annotations
x12: f(1)[0]  # E: Invalid subscript expression cannot be used in annotations
x13: None = None

# An explicit alias's value is a type form too.
X: TypeAlias = 1 + 2  # E: Binary operation `+` cannot be used in annotations
