g = 0


def rebinds_global() -> None:
    global g
    g = 1

    def reads_global() -> int:
        return g


def reads_local() -> None:
    x = 1
    a, (b, *c) = 1, (2, 3)

    def inner() -> int:
        return x + b

    def nested_param(p: int) -> None:
        def innermost() -> int:
            return p

    def rebinds() -> None:
        nonlocal x
        x = 2


def merged(flag: bool) -> None:
    if flag:
        y = 1
    else:
        y = 2

    def inner() -> int:
        return y


def top_level_read() -> int:
    return g


class K:
    size = 3

    def get(self) -> None:
        def inner() -> int:
            return self.size



def calls_captured(callback, deco) -> None:
    fn = top_level_read

    def inner() -> int:
        h = callback
        k = fn
        return callback() + h() + k()

    @deco
    def decorated() -> int:
        return callback()
