def count():
    return 1


async def fetch(key: str):
    return key


class Base:
    kind = "base"

    def run(self) -> None: ...


class Middle(Base):
    def run(self) -> None: ...


class Leaf(Middle):
    def run(self) -> None: ...

    def kind(self) -> str: ...
