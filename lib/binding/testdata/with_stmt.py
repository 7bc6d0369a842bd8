import contextlib

def read(name: str) -> str:
    with open(name) as f, contextlib.suppress(OSError):
        text = f.read()
    return text
