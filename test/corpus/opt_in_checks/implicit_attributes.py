# An attribute first set in a method other than `__init__` is reported; one set in `__init__`
# is not.
class A:
    def __init__(self) -> None:
        self.y = "a"

    def load(self) -> None:
        self.z = 2  # E: Attribute `z` is implicitly defined by assignment in method `load`
