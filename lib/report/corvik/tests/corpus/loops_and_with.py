class Box:
    def __enter__(self) -> "Box":
        return self

    def __exit__(self, *args: object) -> None:
        pass


def loops(xs: list[int], b: Box) -> None:
    for x in xs:
        pass
    with b as y, b:
        pass
