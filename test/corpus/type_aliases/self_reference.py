# An alias that refers only to itself is reported.
type A = A  # E: Found cyclic self-reference in `A`
type B = B | None  # E: Found cyclic self-reference in `B`
