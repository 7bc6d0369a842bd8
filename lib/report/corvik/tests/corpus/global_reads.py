LIMIT = 10
names = ["a"]


def shadow() -> None:
    LIMIT = 3
    print(LIMIT)


def use() -> list[str]:
    print(LIMIT)
    return names
