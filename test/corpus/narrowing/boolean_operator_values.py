# The value of `a or b` (`a and b`) is an operand narrowed by the truthiness that selected it;
# such a narrowed value is assignable wherever its type without the narrowing is.
class Renderable:
    pass


def choose(a: Renderable | None, b: Renderable, s: str | None, n: list[int] | None) -> None:
    x = a or b
    y: Renderable = x  # !E: not assignable
    z: Renderable | str = x  # !E: not assignable
    t = s or "default"
    u: str = t  # !E: not assignable
    m = n or [0]
    v: list[int] = m  # !E: not assignable
    w = a and b
    k: Renderable | None = w  # !E: not assignable


def falsy_left(a: Renderable | None, n: int) -> None:
    both = a and n
    r: Renderable | int | None = both  # !E: not assignable
    only: int = both  # E: is not assignable to variable `only`
