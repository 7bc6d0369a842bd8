LIMIT = 10


def helper() -> None:
    pass
