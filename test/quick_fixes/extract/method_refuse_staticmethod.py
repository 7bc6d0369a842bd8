#@ refuse: Extract into method
class C:
    @staticmethod
    def m(a: int) -> int:
«        b = a * 2
»        return b
