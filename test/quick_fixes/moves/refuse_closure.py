#@ refuse: Make `inner` top-level
def outer(a: int) -> int:
    def «inner»() -> int:
        return a
    return inner()
