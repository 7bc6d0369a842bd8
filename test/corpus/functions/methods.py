# The receiver of a method and the definition rules that depend on it.


class Shapes:
    @classmethod
    def make(): ...  # E: Class method `make` must accept the class as its first positional parameter

    @classmethod
    def make_any(*args) -> None: ...

    def with_default(self=None) -> None: ...  # E: Parameter `self` is the `self`/`cls` parameter and cannot have a default value

    @staticmethod
    def static_default(x=None) -> None: ...

    @property
    def size(self, extra) -> int: ...  # E: Property getter cannot take extra required parameter `extra`

    @property
    def area(self, extra=1) -> int: ...

    def __init_subclass__(cls) -> None: ...

    def __new__(cls, x: int = 1) -> "Shapes": ...


@staticmethod  # E: Decorator `@staticmethod` can only be used on methods.
def loose() -> None: ...
