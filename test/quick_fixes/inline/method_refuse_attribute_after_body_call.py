#@ refuse: Inline call
class Box:
    n = 0
    def bump(self) -> int:
        self.n += 1
        return self.n
def f(box: Box, seen: int) -> int:
    return box.bump() + seen
b = Box()
z = «f»(b, b.n)
