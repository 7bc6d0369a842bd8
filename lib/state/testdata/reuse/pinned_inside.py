items = []

def pad1(a: int) -> int:
    return a + 1

def pad2(a: int) -> int:
    return a + 2

def pad3(a: str) -> str:
    return a + "3"

def pad4(a: str) -> str:
    return a + "4"

def pad5(a: float) -> float:
    return a + 5.0

def pad6(a: float) -> float:
    return a + 6.0

class Q:
    def edited(self) -> int:
        x = 1
        x += 1
        items.append(x)
        return x

class Later:
    pass

reveal_type(items)
bad: int = "s"
