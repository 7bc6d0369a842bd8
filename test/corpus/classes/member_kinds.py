# Class members: class attributes, nested classes, and attributes set in methods (an attribute
# first set outside `__init__` is reported when that check is on, see opt_in_checks/).
from typing import reveal_type


class A:
    x = 1

    class Inner:
        pass

    def __init__(self):
        self.y = "a"

    def load(self):
        self.z = 2


reveal_type(A.x)  # E: revealed type: int
reveal_type(A.Inner)  # E: revealed type: type[A.Inner]
reveal_type(A().y)  # E: revealed type: str
A.y  # E: Instance-only attribute `y` of class `A` is not visible on the class
A()


# A class with nothing abstract is instantiable.
class Plain:
    pass


Plain()
