# Dividing by the integer literal zero is reported; other zeros are not.
x = 1 / 0  # E: Cannot divide by zero: `/` with a literal zero divisor
y = 1 % 0  # E: Cannot divide by zero: `%` with a literal zero divisor
z = 1 // 0  # E: Cannot divide by zero: `//` with a literal zero divisor
a = 1 * 0
b = 1 / 0.0
c = 1 / False
