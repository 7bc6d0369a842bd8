#@ refuse: Extract into method
class C:
    @classmethod
    def m(cls, a: int) -> int:
«        b = a + 1
»        return b
