#@ refuse: Extract into field
LIMIT: int = 3
class C:
    size: int = 1
    def m(self) -> int:
        return «self.size * LIMIT»
