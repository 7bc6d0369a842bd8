counter = 0

def bump() -> None:
    global counter
    counter += 1

def make():
    total = 0
    def add(n: int) -> int:
        nonlocal total
        total = total + n
        return total
    return add
