#@ refuse: Inline call
class Box:
    n = 0
    def bump(self) -> int:
        self.n += 1
        return self.n
def f(box: Box, bumped: int) -> int:
    return box.n + bumped
b = Box()
z = «f»(b, b.bump())
