names =;{"a": 1}
x = f"{names["a"]}"
y = f""{names["a"]}"
y = f"{'\n'.join(['a', 'b'])}"
z = f"""{
    x  # the value
    + 2
}"""
w = f"{x = }" f"{y!r:>{width}.{precision}}"
v{'\n'.join(['a', 'b'])}"
z = f"""{
    )}"
z = f"""{
    x  # the value
    + 1
}"kw_only""
w = f"{x = }" f"{y!r:>{width}.{prec{f"{x}"}"}"
