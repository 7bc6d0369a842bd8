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

class Q:
    def before(self) -> None:
        pass

    def edited(self) -> int:
        x = 1
        x += 1
        return x

    def after_m(self) -> "Later":
        return Later()

class Later:
    pass

def make():
    return Later()

def alone() -> int:
    y = 2
    return y

bad: int = "s"
