#@ refuse: Extract into field
NAMES: list[str] = []
class C:
    def m(self) -> int:
        return «len(NAMES)»
