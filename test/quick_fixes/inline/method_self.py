#@ action: Inline call to `area`
class C:
    w = 1
    h = 2
    def area(self) -> int:
        """The area."""
        return self.w * self.h
    def twice(self) -> int:
        return self.«»area() * 2
# === after
class C:
    w = 1
    h = 2
    def area(self) -> int:
        """The area."""
        return self.w * self.h
    def twice(self) -> int:
        return (self.w * self.h) * 2
