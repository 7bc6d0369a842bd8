from dataclasses import dataclass

@dataclass
class Point:
    x: int
    y: int

def f() -> object: ...

def patterns(p: Point | list[int] | dict[str, int], a: int, b: str) -> None:
    match p:
        case [first, *middle, last]:
            print(first, middle, last)
        case {"k": 1, **rest}:
            print(rest)
        case Point(x=0, y=yy):
            print(yy)
        case Point(1, 2) | Point(3, 4):
            pass
        case int(0) | int(1):
            pass
        case int(n):
            print(n)
    match (a, b):
        case (1, "x"):
            pass
        case (_, other) if other:
            print(other)
    match f():
        case x | 1:
            print(x)
        case None:
            pass
