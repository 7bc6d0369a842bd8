# `global` and `nonlocal` hand a name to the module or to the enclosing function; closures
# read the enclosing function's variable; a class body's names are not seen from its methods.
counter = 0


def bump() -> int:
    global counter
#          ^ def: main.py:3:1
    counter += 1
    counter = counter * 2
    return counter
#          ^ hover: (variable) counter: int
#          ^ refs: main.py:3:1, main.py:7:12, main.py:9:5, main.py:10:5, main.py:10:15, main.py:11:12, main.py:44:7
#          ^ rename: calls => main.py:3:1, main.py:7:12, main.py:9:5, main.py:10:5, main.py:10:15, main.py:11:12, main.py:44:7


def make_counter() -> object:
    count = 0

    def step() -> int:
        nonlocal count
        count += 1
        return count
#              ^ refs: main.py:18:5, main.py:21:18, main.py:22:9, main.py:23:16, main.py:27:16

    def peek() -> int:
        return count
#              ^ def: main.py:18:5
#              ^ hover: (variable) count: Literal[0]

    return step, peek
#                 ^ rename: step => refused: already defined


class Config:
    name = "base"
    title = name.upper()
#           ^ def: main.py:36:5

    def label(self) -> str:
        return name
#              ^ def: main.py:43:1
name = "module"
print(counter)
