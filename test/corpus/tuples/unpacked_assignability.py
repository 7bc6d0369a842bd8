# A tuple with a homogeneous unpacked middle is the set of its lengths: elements written before
# the middle on one side may meet elements written after it on the other.
def prepended(g: tuple[int, ...]) -> None:
    at_back: tuple[*tuple[int, ...], int] = (2, *g)
    x = (2, *g)
    y: tuple[*tuple[int, ...], int] = x
    z = (*g, 3)
    w: tuple[int, *tuple[int, ...]] = z
    u: tuple[int, *tuple[object, ...], object] = (2, *g, 3)
    two: tuple[*tuple[int, ...], int, int] = (1, 2, *g)


def refused(g: tuple[int, ...], s: tuple[str, ...]) -> None:
    # The shortest value, (2,), has no room for both ends.
    v: tuple[int, *tuple[int, ...], int] = (2, *g)  # E: is not assignable to variable `v` with type `tuple[int, *tuple[int, ...], int]`
    t: tuple[int, int, *tuple[int, ...]] = (2, *g)  # E: is not assignable to variable `t`
    # A longer value ends with an element of the middle.
    m: tuple[*tuple[int, ...], int] = (2, *s)  # E: is not assignable to variable `m`
    # (1,) is one element short of two.
    short: tuple[*tuple[int, ...], int, int] = (1, *g)  # E: is not assignable to variable `short`


def variadic[*Ts](p: tuple[int, *Ts], q: tuple[*Ts, int]) -> None:
    # A variadic type variable has no element type to move to the other end.
    a: tuple[*tuple[int, ...], int] = p  # E: is not assignable to variable `a`
    b: tuple[int, *tuple[int, ...]] = q  # E: is not assignable to variable `b`
