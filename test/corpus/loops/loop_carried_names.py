# A name first assigned inside a loop body may be set by an earlier iteration when a later
# one reads it.
def scan(tokens: list[str]) -> None:
    seen = False
    for t in tokens:
        if t == "a":
            seen = True
            depth = 1
        elif seen:
            print(depth)  # E: `depth` may be uninitialized  # !E: is uninitialized


def after(tokens: list[str]) -> None:
    for t in tokens:
        last = t
    print(last)  # E: `last` may be uninitialized


def defined_after_the_loop(tokens: list[str]) -> None:
    for t in tokens:
        print(total)  # E: `total` is uninitialized
    total = 0
    print(total)


def while_loop(n: int) -> None:
    while n > 0:
        if n % 2:
            print(prev)  # E: `prev` may be uninitialized
        prev = n
        n -= 1
