#@ action: Extract into method `extracted_method` on `C`
class C:
    def m(self, a: int) -> int:
«        b = self.k(a)
»        return b
    def k(self, a: int) -> int:
        return a
# === after
class C:
    def extracted_method(self, a: int) -> int:
        b = self.k(a)
        return b

    def m(self, a: int) -> int:
        b = self.extracted_method(a)
        return b
    def k(self, a: int) -> int:
        return a
