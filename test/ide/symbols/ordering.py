# --- pkg/__init__.py
def helper_a() -> None:
    pass
# --- pkg/mod.py
def helper_b() -> None:
    pass


class Job:
    def helper_c(self) -> None:
        pass
# --- main.py
# Equal scores: a symbol outside a package's `__init__` comes first, then by path and position.
# symbols: helper => helper_b, helper_c, helper_a
