#@ refuse: Inline call
class C:
    w = 1
    def area(self) -> int:
        return self.w * 2
    def twice(self) -> int:
        return self.«»area() * 2
class D(C):
    def area(self) -> int:
        return 0
