#@ action: Extract into method `extracted_method_1` on `C`
def extracted_function() -> None: ...
class C:
    def extracted_method(self) -> None: ...
    def m(self, a: int) -> int:
«        b = a * 2
»        return b
# === after
def extracted_function() -> None: ...
class C:
    def extracted_method(self) -> None: ...
    def extracted_method_1(self, a: int) -> int:
        b = a * 2
        return b

    def m(self, a: int) -> int:
        b = self.extracted_method_1(a)
        return b
