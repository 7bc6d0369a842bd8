# A method whose body only raises `NotImplementedError` stands for what its subclasses return:
# without a declared return type it returns an unknown value, not `Never`, so what is built from
# its results holds anything. A function outside a class that only raises still never returns,
# and a declared return type is kept.
from typing import reveal_type


class Source:
    def read(self):
        raise NotImplementedError

    def read_many(self):
        """Subclasses read several."""
        raise NotImplementedError("subclass")

    @staticmethod
    def make():
        raise NotImplementedError

    @property
    def size(self):
        raise NotImplementedError

    async def fetch(self):
        raise NotImplementedError

    def declared(self) -> int:
        raise NotImplementedError


def fail():
    raise NotImplementedError


def use(s: Source) -> None:
    reveal_type(s.read())  # E: revealed type: Unknown
    results = [s.read() for _ in range(3)]
    reveal_type(results)  # E: revealed type: list[Unknown]
    results.append(1)
    reveal_type(s.read_many())  # E: revealed type: Unknown
    reveal_type(Source.make())  # E: revealed type: Unknown
    reveal_type(s.size)  # E: revealed type: Unknown
    reveal_type(s.declared())  # E: revealed type: int
    reveal_type(fail())  # E: revealed type: Never


async def use_async(s: Source) -> None:
    reveal_type(await s.fetch())  # E: revealed type: Unknown
