# Stores into an item or an attribute of a name keep the name's binding; `del` binds too.
class Box:
    def __init__(self) -> None:
        self.open_tags: list[str] = []
#            ^ hover: (attribute) open_tags: list[str]
        self.size = 0
#            ^ hover: (attribute) size: int
#            ^ refs: main.py:6:14, main.py:10:35, main.py:20:7, main.py:21:13, main.py:29:7
#            ^ rename: volume => main.py:6:14, main.py:10:35, main.py:20:7, main.py:21:13, main.py:29:7
        object.__setattr__(self, "size", 1)
#                                 ^ def: main.py:6:14
#                                 ^ refs: main.py:6:14, main.py:10:35, main.py:20:7, main.py:21:13, main.py:29:7


def fill(z: Box, key: str) -> list[int]:
    y = [1]
    y[0] = 2
    lookup = {key: y}
    lookup[key][0] = 3
    z.size = 1
    print(z.size)
    return y
#          ^ def: main.py:16:5
#          ^ refs: main.py:16:5, main.py:17:5, main.py:18:20, main.py:22:12
#          ^ rename: items => main.py:16:5, main.py:17:5, main.py:18:20, main.py:22:12


def clear(z: Box) -> Box:
    z.size = 2
    z.open_tags.append("a")
    return z
#          ^ def: main.py:28:11
#          ^ rename: box => main.py:28:11, main.py:29:5, main.py:30:5, main.py:31:12


def drop(values: list[int]) -> None:
    temp = values[:]
    print(temp)
    del temp
#       ^ def: main.py:37:5
#       ^ refs: main.py:37:5, main.py:38:11, main.py:39:9
#       ^ rename: scratch => main.py:37:5, main.py:38:11, main.py:39:9


class Reader:
    def __init__(self) -> None:
        self.first, self.rest = 1, "s"
#                         ^ hover: (attribute) rest: str
        for self.index in range(2):
#                ^ hover: (attribute) index: int
            pass
        del self.first
#                ^ hover: (attribute) first: int
