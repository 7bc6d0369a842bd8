# The head of a loop sees what any later part of its body gives a name, whatever form
# gives it, and a name the body leaves alone keeps the type it had before the loop.
from typing import TypeGuard, reveal_type


def cond() -> bool: ...
def is_str(v: object) -> TypeGuard[str]: ...


def assignments() -> None:
    x = 0
    y = 0
    z = 0
    while cond():
        reveal_type(x)  # E: revealed type: Literal['', 0]
        reveal_type(y)  # E: revealed type: Literal[0] | float
        reveal_type(z)  # E: revealed type: Literal[0, b'']
        x = ""
        y += 1.5
        print(z := b"")


def targets(rows: list[bytes]) -> None:
    a = 0
    b = 0
    c = 0
    for _ in rows:
        reveal_type(a)  # E: revealed type: Literal[0] | bytes
        reveal_type(b)  # E: revealed type: Literal[0] | TextIOWrapper
        reveal_type(c)  # E: revealed type: Literal['', 0]
        for a in rows:
            pass
        with open("f") as b:
            pass
        [(c := "") for _ in rows]


def definitions() -> None:
    f = 0
    g = 0
    h = 0
    while cond():
        reveal_type(f)  # E: revealed type: Literal[0] | (() -> None)
        reveal_type(g)  # E: revealed type: Literal[0] | type[definitions.g]
        reveal_type(h)  # E: revealed type: Literal[0] | Module[os.path]

        def f() -> None: ...

        class g: ...

        import os.path as h


def dotted_import() -> None:
    os = 0
    while cond():
        reveal_type(os)  # E: revealed type: Literal[0] | Module[os]
        import os.path


def captures(v: object) -> None:
    m = 0
    n = 0
    while cond():
        reveal_type(m)  # E: revealed type: Literal[0] | list[Unknown]
        reveal_type(n)  # E: revealed type: Literal[0] | str
        match v:
            case [*m]:
                pass
            case str() as n:
                pass
            case _:
                pass


def narrowed_in_the_body(x: int | None) -> None:
    while cond():
        reveal_type(x)  # E: revealed type: int | None
        assert is_str(x)


def nested_loops() -> None:
    k = 0
    while cond():
        reveal_type(k)  # E: revealed type: Literal['', 0]
        while cond():
            for _ in range(3):
                k = ""


def unchanged(x: int | None) -> None:
    if x is None:
        return
    w: int
    while cond():
        reveal_type(x)  # E: revealed type: int
        print(w)  # E: `w` is uninitialized


# A star import may bind any name.
star = 0
while cond():
    reveal_type(star)  # E: revealed type: Literal[0] | str
    from starred import *

# --- starred.py
star = ""
