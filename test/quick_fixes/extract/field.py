#@ action: Extract into field `extracted_field` on `C`
LIMIT: int = 3
class C:
    """Doc."""
    def m(self) -> int:
        return «LIMIT * 2»
# === after
LIMIT: int = 3
class C:
    """Doc."""
    extracted_field = LIMIT * 2
    def m(self) -> int:
        return self.extracted_field
