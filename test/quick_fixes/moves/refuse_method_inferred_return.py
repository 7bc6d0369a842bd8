#@ refuse: Make `value` top-level
class Cell:
    def __init__(self) -> None:
        self.v = 1

    # Callers see `int` only while the receiver is typed by the class.
    def «value»(self):
        return self.v
