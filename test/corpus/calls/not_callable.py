# Calling a value whose type has no call signature.


class Plain:
    pass


class WithCall:
    def __call__(self, x: int) -> str:
        return ""


def caller(n: int, p: Plain, w: WithCall) -> None:
    n()  # E: callable, got `int`
    p()  # E: callable, got `Plain`
    w(n)
    w()  # E: Missing argument `x`
