class Num:
    def __abs__(self) -> int:
        return 1

    def __str__(self) -> str:
        return "n"

    def m(self) -> int:
        return 1


def forms(n: Num, it: list[int]) -> None:
    abs(n)
    str(n)
    getattr(n, "m", None)
    getattr(n, "m")
    next(iter(it), None)
