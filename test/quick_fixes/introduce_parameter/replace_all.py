#@ action: Introduce parameter `param` (replace all occurrences)
class C:
    timeout = 1
    def m(self) -> int:
        a = «self.timeout * 2»
        return a + self.timeout * 2
c = C()
v = c.m()
# === after
class C:
    timeout = 1
    def m(self, param) -> int:
        a = param
        return a + param
c = C()
v = c.m(c.timeout * 2)
