#@ action: Make `inner` top-level
def outer() -> None:
    """Only the nested function and this docstring."""
    def «inner»() -> None:
        pass
# === after
def outer() -> None:
    """Only the nested function and this docstring."""
    pass
def inner() -> None:
    pass
