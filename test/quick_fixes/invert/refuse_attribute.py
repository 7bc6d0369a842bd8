#@ refuse: Invert boolean
class Box:
    def __init__(self) -> None:
        self.flag = True

    def check(self) -> int:
        if self.«flag»:
            return 1
        return 0
