#@ action: Extract into field `extracted_field_1` on `C`
LIMIT: int = 3
class C:
    extracted_field = 1
    def m(self) -> int:
        return «LIMIT * 2»
# === after
LIMIT: int = 3
class C:
    extracted_field_1 = LIMIT * 2
    extracted_field = 1
    def m(self) -> int:
        return self.extracted_field_1
