#@ action: Introduce parameter `k`
class C:
    k = 1
    def m(self) -> int:
        return «self.k» + 1
c = C()
v = C.m(c)
# === after
class C:
    k = 1
    def m(self, k) -> int:
        return k + 1
c = C()
v = C.m(c, c.k)
