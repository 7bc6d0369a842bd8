def greet(name: str) -> str:
#          ^ refs: main.py:1:11, main.py:3:12, main.py:5:7
    return name

greet(name="x")


def first() -> int:
    count = 1
    return count
#           ^ refs: main.py:9:5, main.py:10:12


def second() -> int:
    count = 2
    return count
