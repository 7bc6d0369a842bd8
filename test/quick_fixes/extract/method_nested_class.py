#@ action: Extract into method `extracted_method` on `D`
class C:
    class D:
        def m(self, a: int) -> int:
«            b = a + 1
»            return b
# === after
class C:
    class D:
        def extracted_method(self, a: int) -> int:
            b = a + 1
            return b

        def m(self, a: int) -> int:
            b = self.extracted_method(a)
            return b
