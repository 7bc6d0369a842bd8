names = {"a": 1}
x = f"{names["a"]}"
y = f"{'\n'.join(['a', 'b'])}"
z = f"""{
    x  # the value
    + 1
}"""
w = f"{x = }" f"{y!r:>{width}.{precision}}"
v = f"{f"{f"{x}"}"}"
