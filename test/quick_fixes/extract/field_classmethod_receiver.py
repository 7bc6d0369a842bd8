#@ action: Extract into field `extracted_field` on `C`
LIMIT: int = 3
class C:
    @classmethod
    def m(cls) -> int:
        return « LIMIT * 2 »
# === after
LIMIT: int = 3
class C:
    extracted_field = LIMIT * 2
    @classmethod
    def m(cls) -> int:
        return  cls.extracted_field 
