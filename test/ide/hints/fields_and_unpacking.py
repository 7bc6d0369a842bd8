def f() -> int:
    return 1


class Counter:
    total: int

    def __init__(self) -> None:
        self.count = f()
#                 ^ hint: : int
#                 ^ edit: : int
        self.total = f()
#                 ^ hint: none

    def reset(self) -> None:
        self.count = f()
#                 ^ hint: none

    @classmethod
    def configure(cls) -> None:
        cls.limit = f()
#                ^ hint: : int


[first, second] = [1, f()]
#    ^ hint: none
#             ^ hint: : int
#             ^ edit: none
head, *middle, tail = (f(), 2, 3, 4)
#   ^ hint: : int
#                  ^ hint: none
lead, *rest, last = (1, 2, f())
#   ^ hint: none
#                ^ hint: : int
if (found := f()) > 1:
#        ^ hint: : int
#        ^ edit: none
    pass
if (small := 1) > 0:
#        ^ hint: none
    pass


class Base:
    count: int


# The field's answer holds the annotation it inherits: the hint writes nothing.
class Child(Base):
    def __init__(self) -> None:
        self.count = f()
#                 ^ hint: : int
#                 ^ edit: none
