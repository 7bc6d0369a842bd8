#@ action: Make `inner` top-level
def outer() -> int:
    """Doc."""
    def «inner»() -> int:
        return 1
    return inner()
# === after
def inner() -> int:
    return 1
def outer() -> int:
    """Doc."""
    return inner()
