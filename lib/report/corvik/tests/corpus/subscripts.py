def items(d: dict[str, int], xs: list[int]) -> None:
    print(d["k"])
    d["k"] = 1
    y = d["a"] = 2
    d["k"] += 1
    for d["i"] in ["a"]:
        pass
    z = xs[1:2]
    d["t"]: int = 3
