#@ action: Inline call to `area`
class C:
    w = 1
    def area(self) -> int:
        return self.w * 2
    def twice(self) -> int:
        return self.«»area() * 2
class D(C):
    def other(self) -> int:
        return 0
# === after
class C:
    w = 1
    def area(self) -> int:
        return self.w * 2
    def twice(self) -> int:
        return (self.w * 2) * 2
class D(C):
    def other(self) -> int:
        return 0
