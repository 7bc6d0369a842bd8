# A starred expression where the parser rejects it is read as an unpacked type form; using it as
# a value goes on without an internal error.
x = [1]
# E: Expected a type form, got instance of `list[int]`
if *x:  # E: Starred expression cannot be used here
    pass
# E: Expected a type form
y = (*x).foo  # E: Starred expression cannot be used here
# E: Expected a type form
z = (*x) + 1  # E: Starred expression cannot be used here
# E: Expected a type form
for i in (*x):  # E: Starred expression cannot be used here
    pass
