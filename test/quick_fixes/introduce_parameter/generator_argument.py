#@ action: Introduce parameter `base`
from typing import Iterable


class Tally:
    base: int = 0

    def add(self, values: Iterable[int]) -> int:
        return «self.base» + sum(values)


t = Tally()
a = t.add(v * 2 for v in range(3))
b = t.add((v for v in range(3)))
# === after
from typing import Iterable


class Tally:
    base: int = 0

    def add(self, values: Iterable[int], base) -> int:
        return base + sum(values)


t = Tally()
a = t.add((v * 2 for v in range(3)), t.base)
b = t.add((v for v in range(3)), t.base)
