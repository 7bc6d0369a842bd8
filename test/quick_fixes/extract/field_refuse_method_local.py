#@ refuse: Extract into field
LIMIT: int = 3
class C:
    def m(self, n: int) -> int:
        k = 2
        return «LIMIT * n * k»
