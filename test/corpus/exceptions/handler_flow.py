# A handler runs after any statement of the `try` body may have raised: the names the body
# assigns may or may not be set there, and keep the types they may have.
from typing import reveal_type


def check(n: int) -> None: ...


def parse(text: str) -> None:
    value = None
    try:
        value = int(text)
        check(value)
    except ValueError:
        reveal_type(value)  # E: revealed type: int | None


def first_lines(paths: list[str]) -> list[str]:
    out: list[str] = []
    try:
        for path in paths:
            out.append(path)
        return out
    except OSError:
        print(path)  # E: `path` may be uninitialized  # !E: is uninitialized
        raise


def unset_before(text: str) -> None:
    try:
        check(len(text))
        result = text
        check(len(result))
    except ValueError:
        print(result)  # E: `result` may be uninitialized  # !E: is uninitialized


def raised_by_the_only_assignment(text: str) -> None:
    try:
        number = int(text)
    except ValueError:
        print(number)  # E: `number` is uninitialized


def decode(data: bytes | str) -> str:
    if isinstance(data, bytes):
        try:
            data = data.decode("utf-8")
        except UnicodeDecodeError:
            # The failed statement assigned nothing: `data` is still bytes here.
            data = data.decode("latin-1")  # !E: has no attribute
    return data
