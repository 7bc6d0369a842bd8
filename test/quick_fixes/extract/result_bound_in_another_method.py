#@ action: Extract into helper `extracted_function`
# A result the selection assigns is passed in only when it had a value before the selection in
# the same function: the same name bound in another method of the class is another variable.
class C:
    def m(self, a: int) -> int:
        b = a + 1
        return b

    @staticmethod
    def s(a: int) -> int:
«        b = a * 2
»        return b
# === after
# A result the selection assigns is passed in only when it had a value before the selection in
# the same function: the same name bound in another method of the class is another variable.
def extracted_function(a: int) -> int:
    b = a * 2
    return b

class C:
    def m(self, a: int) -> int:
        b = a + 1
        return b

    @staticmethod
    def s(a: int) -> int:
        b = extracted_function(a)
        return b
