#@ refuse: Inline call
class C:
    @staticmethod
    def f(x: int) -> int:
        return x
z = C.«f»(1)
