# Reading an attribute that a class does not define is an error, on instances, on class
# objects and on modules.
import math
from typing import reveal_type


class User:
    kind = "user"

    def __init__(self, name: str) -> None:
        self.name = name


def reads(u: User) -> None:
    reveal_type(u.name)  # E: revealed type: str
    u.email  # E: Object of class `User` has no attribute `email`
    User.missing  # E: Class `User` has no class attribute `missing`
    math.tau
    math.taux  # E: No attribute `taux` in module `math`


def optional(u: User | None) -> None:
    u.name  # E: Object of class `NoneType` has no attribute `name`
