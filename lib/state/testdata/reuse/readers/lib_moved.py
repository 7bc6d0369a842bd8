class Early:
    def open(self) -> int:
        return 1

def make_early() -> Early:
    return Early()

def pad() -> int:
    x = 0
    return x

class Late:
    def open(self) -> int:
        return 2

def make_late() -> Late:
    return Late()
