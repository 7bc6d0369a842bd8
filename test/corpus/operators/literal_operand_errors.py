# An operator a type does not support is reported with the operand's type. (Division by a
# literal zero is in expressions/division_by_zero.py.)
neg = -(1, 2)  # E: Unary `-` is not supported on `tuple[Literal[1], Literal[2]]`
one = 1
one[0]  # E: `Literal[1]` is not subscriptable
