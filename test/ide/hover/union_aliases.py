class Box:
    pass


type Opt[T] = T | None
type Json = dict[str, Json] | list[Json] | str | None


# A union written through an alias shows the alias, a generic one with its arguments, and the
# classes of the arguments are linked. With a type parameter among the arguments the members
# are shown: a call rewrites them and would leave the arguments behind.
def f(o: Opt[Box], j: Json) -> None:
    o
#   ^ hover: (parameter) o: Opt[Box]
#   ^ hover: Go to [Box](file://
    j
#   ^ hover: (parameter) j: Json


def g[S](s: Opt[S]) -> Opt[S]:
    s
#   ^ hover: (parameter) s: S | None
    return s


r = g(Box())
#^ hover: r: Box | None
