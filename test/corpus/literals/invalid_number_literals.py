# Malformed number literals are parse errors, however many digits they have.
big = 123456789012345678901234567890L  # E: Invalid decimal literal
small = 12L  # E: Invalid decimal literal
hex_big = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFL  # E: Invalid hexadecimal literal
fine = 123456789012345678901234567890
