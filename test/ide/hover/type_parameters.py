# A type parameter hovered in its class's parameter list shows the variance inferred for it;
# elsewhere it shows as itself.
class Source[T]:
#            ^ hover: (type parameter) T: T@Source (covariant)
    def get(self) -> T: ...
#                    ^ !hover: @Source


class Sink[T]:
#          ^ hover: (type parameter) T: T@Sink (contravariant)
    def put(self, item: T) -> None: ...


class Cell[T, U]:
#          ^ hover: (type parameter) T: T@Cell (invariant)
#             ^ hover: (type parameter) U: U@Cell (covariant)
    def get(self) -> T: ...
    def put(self, item: T) -> None: ...
    def peek(self) -> U: ...


def ident[V](v: V) -> V:
#         ^ !hover: @
    return v
