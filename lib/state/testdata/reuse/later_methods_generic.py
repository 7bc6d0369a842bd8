from typing import Callable, TypeVar

T = TypeVar("T")

def deco(f: Callable[..., int]) -> Callable[..., int]:
    return f

class Query:
    def edited(self, v: int) -> int:
        x = v + 1
        x += 1
        return x

    def early_reader(self):
        return self.later, self.later_cm, Query.later_sm, self.later_prop

    def later(self, n: int | str) -> str:
        return str(n)

    @classmethod
    def later_cm(cls, n: int = 0) -> "Query":
        return cls()

    @staticmethod
    def later_sm(a, b=1):
        return a

    @property
    def later_prop(self) -> int:
        return 1

    @deco
    def later_deco(self, n: int) -> int:
        return n

    def later_nested(self):
        def inner(k: int) -> int:
            return k
        return inner

    def later_generic(self, v: T) -> T:
        return v

    def later_reader(self):
        self.later_generic(1)
        bad: int = self.later(1)
        return self.later, self.later_deco, self.later_nested(), self.later_sm(2)

def after_all(q: Query) -> None:
    reveal_type(q.later)
    reveal_type(q.later_nested())
    q.later(b"no")
    wrong: str = q.later_cm()
