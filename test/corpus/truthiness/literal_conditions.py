# A literal used as a condition of a comprehension or conditional expression is reported, except
# `True` and `False` written out.
x = [1 for y in () if 0]  # E: Integer literal used as condition. It's equivalent to `False`
z = 1 if "a" else 2  # E: String literal used as condition. It's equivalent to `True`
w = 1 if True else 2
