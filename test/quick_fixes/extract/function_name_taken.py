#@ action: Extract into helper `extracted_function_1`
def extracted_function() -> None: ...
class C:
    def extracted_method(self) -> None: ...
    def m(self, a: int) -> int:
«        b = a * 2
»        return b
# === after
def extracted_function() -> None: ...
def extracted_function_1(a: int) -> int:
    b = a * 2
    return b

class C:
    def extracted_method(self) -> None: ...
    def m(self, a: int) -> int:
        b = extracted_function_1(a)
        return b
