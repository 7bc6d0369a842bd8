def outer(a: int, *args: int, b: str = "b", **kwargs: object) -> int:
    c = a + len(args)

    def inner(d: int) -> int:
        return c + d

    square = lambda v: v * v
    return inner(square(c))

async def agen():
    yield 1
    await agen2()

async def agen2() -> None:
    pass
