# Keyword arguments: unknown names, duplicates, positional-only and keyword-only parameters.


def connect(host: str, port: int = 80) -> None: ...


def positional_only(x: int, /, y: int = 0) -> None: ...


def keyword_only(a: int, *, verbose: bool) -> None: ...


def caller(h: str, n: int, flag: bool) -> None:
    connect(host=h, port=n)
    connect(h, prt=n)  # E: Unexpected keyword argument `prt`
    connect(h, host=h)  # E: Multiple values for argument `host`
    positional_only(n, y=n)
    positional_only(x=n)  # E: Expected argument `x` to be positional
    keyword_only(n, verbose=flag)
    keyword_only(n, flag)  # E: Expected argument `verbose` to be passed by name
    keyword_only(n)  # E: Missing argument `verbose`
