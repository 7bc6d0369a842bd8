#@ refuse: Make `len` top-level
def outer(xs: list[int]) -> int:
    def «len»(ys: list[int]) -> int:
        return 0
    return len(xs)


def count(xs: list[int]) -> int:
    return len(xs)
