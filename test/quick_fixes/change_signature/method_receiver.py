#@ action: Move parameter `b` left
class C:
    def m(self, a: int, «b»: int) -> int:
        return a + b
c = C()
c.m(1, 2)
C.m(c, 1, 2)
# === after
class C:
    def m(self, b: int, a: int) -> int:
        return a + b
c = C()
c.m(b=2, a=1)
C.m(c, b=2, a=1)
