#@ refuse: Inline parameter
class C:
    def m(self, «b»: int) -> int:
        return b
y = C().m(2)
