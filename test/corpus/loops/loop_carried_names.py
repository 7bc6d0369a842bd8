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
