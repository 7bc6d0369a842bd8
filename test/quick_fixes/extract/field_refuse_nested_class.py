#@ refuse: Extract into field
K: int = 1
class C:
    class D:
        def m(self) -> int:
            return «K + 1»
