# An alias of a union used inside another union (or as the type argument of a generic) stays
# one member until a test looks at it: then it is the union it stands for, and every test,
# positive or negative, keeps or removes its members one by one.
from typing import IO, Optional, Tuple, Union, reveal_type

FileContent = Union[str, bytes, IO[bytes]]
FileSpec = Union[FileContent, Tuple[str, FileContent]]
Field = Union[FileContent, int]


def after_a_test(spec: FileSpec) -> None:
    if isinstance(spec, tuple):
        return
    if isinstance(spec, bytes):
        return
    reveal_type(spec)  # E: revealed type: IO[bytes] | str
    text: Union[str, IO[bytes]] = spec


def negative_tests(field: Field) -> None:
    if not isinstance(field, int):
        if not isinstance(field, (str, bytes)):
            reveal_type(field)  # E: revealed type: IO[bytes]
            field.read()


def as_type_argument(fields: dict[str, Field], maybe: list[Optional[FileContent]]) -> None:
    for f in fields.values():
        if isinstance(f, int) or isinstance(f, str):
            continue
        reveal_type(f)  # E: revealed type: IO[bytes] | bytes
    for m in maybe:
        if m is None or isinstance(m, (str, bytes)):
            continue
        reveal_type(m)  # E: revealed type: IO[bytes]
