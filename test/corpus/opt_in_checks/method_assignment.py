# Replacing a method of an object by assignment is reported, and the value is still checked
# against the method's type.
class Plain:
    def method(self) -> None: ...


def replace(p: Plain, i: int) -> None:
    p.method = i  # E: Cannot assign to method `method`  # E: `int` is not assignable to attribute `method` with type `() -> None`
