#@ refuse: Inline variable
def f(a: list[int], b: list[int]) -> None:
    «s» = a + b
    s.append(1)
    print(s)
