# A declared dimension must not reuse the name of a type parameter of its definition or of
# the enclosing class; each clashing name is reported once. A name the class itself declares
# is caught where the method's declaration is read, and the method's declaration drops it.
from dimkits import IntTuple, IntVar, shape_vars, static_jaxtyping


@shape_vars("N, M")
def both_clash[N: IntVar, M: IntVar](x: IntTuple[N], y: IntTuple[M]) -> None: ...  # E: `N` is declared by `@shape_vars` and is already a type parameter of this definition # E: `M` is declared by `@shape_vars` and is already a type parameter of this definition


@shape_vars("B")
class Declared:
    @static_jaxtyping("B C")
    def method(self) -> None: ...  # E: `B` is declared by `@static_jaxtyping` and is already declared by `@shape_vars` on an enclosing definition


class Generic[K: IntVar]:
    @shape_vars("K")
    def own_and_class[K2: IntVar](self, x: IntTuple[K]) -> None: ...  # E: `K` is declared by `@shape_vars` and is already a type parameter of the enclosing class
