# A tuple whose middle is a variadic type variable is still a tuple: it is a sequence of its
# elements, the variable's elements of unknown types among them.
from typing import Collection, Iterable, Sequence, Sized, reveal_type


def as_bases[*Ts](t: tuple[*Ts], u: tuple[int, *Ts, str]) -> None:
    s: Sequence[object] = t
    v: Sequence[object] = u
    w: Collection[object] = u
    n: Sized = t
    o: object = u


def element_types[*Ts](t: tuple[*Ts], u: tuple[int, *Ts, str]) -> None:
    reveal_type(list(t))  # E: revealed type: list[ElementOf[Ts]]
    reveal_type(list(u))  # E: revealed type: list[int | str | ElementOf[Ts]]


def unknown_elements[*Ts](t: tuple[*Ts], u: tuple[int, *Ts]) -> None:
    # Nothing is known of the variable's elements, so no narrower element type holds.
    a: Sequence[int] = t  # E: is not assignable to variable `a` with type `Sequence[int]`
    b: Iterable[int] = u  # E: is not assignable to variable `b` with type `Iterable[int]`
    c: Sequence[int | str] = u  # E: is not assignable to variable `c`
