# The string keys of a dict literal assigned to a name are offered in later subscripts of the
# name, also one level down a nested literal, though the dict's type does not list them.
def value() -> int: ...


d = {"alpha": 1, "beta": value(), 3: 2}
d["al"]
#   ^ complete: alpha, beta
nested = {"outer": {"inner": 1, 2: 3}, 4: 5}
nested["outer"]["in"]
#                 ^ complete: inner
#                 ^ !complete: outer
