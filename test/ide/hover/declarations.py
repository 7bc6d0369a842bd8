# An attribute declared bare in a method has the declared type; one declared with a value
# has what the checker recorded for it.
class Account:
    def __init__(self) -> None:
        self.owner: str
#            ^ type: str
#            ^ hover: owner: str
        self.balance: int = 0
#              ^ type: int
