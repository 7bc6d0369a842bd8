class Base:
    def run(self, times: int) -> int:
        return times

    def __add__(self, other: "Base") -> "Base":
        return self


class Child(Base):
    def run(self, times: int) -> int:
        return super().run(times=times)
#                      ^ refs: main.py:2:9, main.py:10:9, main.py:11:24
#                          ^ refs: main.py:2:19, main.py:3:16, main.py:11:28
#                      ^ hover: (method) run: def run(


b = Base() + Child()
#          ^ def: main.py:5:9
#          ^ hover: __add__
b.ru
#   ^ complete: run
