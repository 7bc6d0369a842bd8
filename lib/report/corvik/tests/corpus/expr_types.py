# Which expressions get a type, and under which function: names, the bases of attribute
# accesses, call arguments (positional ones first), parameter defaults under the function,
# decorators under the enclosing one; a function of literals only still lists its tables. A name
# that is an argument or an attribute's base is one expression, listed once.
import functools


class C:
    attr: int = 1


def f(x: int, y: int = 0, *args: int, **kw: int) -> int:
    return x


def only_literals() -> None:
    1
    "s"


def use(obj: C, a: int, b: str, d: dict[str, int], default: int = len("ab")) -> None:
    obj.attr
    f(a, y=a)
    f(y=a, *[a])
    f(a, **d)
    f(obj.attr, a).bit_length()


@functools.lru_cache(maxsize=len("abc"))
def decorated(p: int) -> int:
    return p
