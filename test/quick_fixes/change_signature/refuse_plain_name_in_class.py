#@ refuse: Move parameter
class C:
    def m(self, a: int, «b»: int) -> int:
        return a + b
    helper = m(1, 2, 3)
