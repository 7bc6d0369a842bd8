#@ action: Extract superclass `BaseP`
def deco(c): return c
@deco
class «»P:
    def f(self) -> None:
        pass
    def g(self) -> None:
        pass
# === after
def deco(c): return c
class BaseP:
    def f(self) -> None:
        pass
    def g(self) -> None:
        pass

@deco
class P(BaseP):
    pass
