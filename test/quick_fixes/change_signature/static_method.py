#@ action: Move parameter `b` left
class C:
    @staticmethod
    def m(a: int, «b»: int) -> int:
        return a + b
C.m(1, 2)
# === after
class C:
    @staticmethod
    def m(b: int, a: int) -> int:
        return a + b
C.m(b=2, a=1)
