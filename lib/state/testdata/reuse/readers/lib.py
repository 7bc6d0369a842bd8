class Early:
    def open(self) -> int:
        return 1

def make_early() -> Early:
    return Early()

def pad() -> int:
    return 0

class Late:
    def open(self) -> int:
        return 2

def make_late() -> Late:
    return Late()
