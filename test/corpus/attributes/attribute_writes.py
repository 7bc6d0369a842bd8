# Assigning to an attribute checks the value against the attribute's declared type.


class Account:
    balance: int
    owner: str

    def __init__(self, owner: str) -> None:
        self.owner = owner
        self.balance = 0


def updates(a: Account, s: str, n: int) -> None:
    a.balance = n
    a.balance = s  # E: `str` is not assignable to attribute `balance` with type `int`
    a.owner = s


class Slotted:
    __slots__ = ("x",)

    def __init__(self) -> None:
        self.x = 1


def slots(o: Slotted) -> None:
    o.x = 2
    o.y = 3  # E: Object of class `Slotted` has no attribute `y`
