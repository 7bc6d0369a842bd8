def literals() -> None:
    1 + 2
    "a".upper()
