#@ refuse: Make `inner` top-level
def outer() -> int:
    a = 1
    def «inner»() -> None:
        nonlocal a
        a = 2
    inner()
    return a
