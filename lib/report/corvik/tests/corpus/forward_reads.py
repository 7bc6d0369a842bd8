# Reads whose binding only forwards to another key: a plain read after an assignment, a read of
# a name whose type its first use pins, a literal promoted where it is read, a capture of a
# `match` pattern and a read in a lambda's body. Each read's type is the one its target's
# solving recorded.
def plain(a: int) -> int:
    b = a
    return abs(b)


def pinned() -> list[int]:
    xs = []
    xs.append(len("ab"))
    return list(xs)


def promoted() -> None:
    for i in range(3):
        print(i)
    n = 1
    while n:
        n = max(n - 1, 0)
    print(n)


def captured(v: object) -> None:
    match v:
        case [first, *rest]:
            print(first, rest)
        case {"k": value}:
            print(value)


def in_lambda(items: list[str]) -> list[str]:
    key = len
    return sorted(items, key=lambda s: key(s))
