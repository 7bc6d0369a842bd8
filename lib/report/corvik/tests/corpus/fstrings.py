class Quiet:
    pass


def show(s: str, q: Quiet) -> str:
    return f"{s!r} {q}"
