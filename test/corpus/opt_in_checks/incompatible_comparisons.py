# An equality comparison between literals of unrelated types is reported; numbers compare across
# their classes.
e = 1 == "a"  # E: Comparison `==` between incompatible types `Literal[1]` and `Literal['a']`
f = 1 == 1.5
