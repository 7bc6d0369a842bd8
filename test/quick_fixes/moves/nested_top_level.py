#@ action: Make `inner` top-level
def outer() -> int:
    """Doc."""
    def «inner»() -> int:
        return 1
    return inner()
# === after
def outer() -> int:
    """Doc."""
    return inner()
def inner() -> int:
    return 1
