#@ refuse: Extract into field
LIMIT: int = 3
class C:
    @staticmethod
    def m() -> int:
        return «LIMIT * 2»
