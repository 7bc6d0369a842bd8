def outer() -> None:
    def inner() -> int:
        return 1

    inner()


class K:
    def method(self) -> None:
        pass
