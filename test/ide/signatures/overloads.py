from typing import overload


@overload
def parse(value: int) -> int: ...
@overload
def parse(value: str, strict: bool) -> str: ...
def parse(value: int | str, strict: bool = False) -> int | str:
    return value


parse(1)
#     ^ sigs: (value: int) -> int | (value: str, strict: bool) -> str
#     ^ sig: (value: int) -> int @0
parse("a", True)
#          ^ sig: (value: str, strict: bool) -> str @1
parse("a", strict=True)
#            ^ sig: (value: str, strict: bool) -> str @1
# No overload matches: the closest one is active.
parse(1.5, True)
#          ^ sig: (value: str, strict: bool) -> str @1


class Reader:
    @overload
    def read(self, size: int) -> bytes: ...
    @overload
    def read(self, size: None = None) -> str: ...
    def read(self, size: int | None = None) -> bytes | str:
        return b""

    def seek(self, offset: int, whence: int = 0) -> int:
        return offset

    @classmethod
    def open(cls, path: str) -> "Reader":
        return cls()


r = Reader()
r.read(None)
#      ^ sig: (size: None = None) -> str @0
r.read(3)
#      ^ sigs: (size: int) -> bytes | (size: None = None) -> str
r.seek(1, 2)
#         ^ sig: def seek(offset: int, whence: int = 0) -> int: ... @1
Reader.open("p")
#           ^ sig: def open(path: str) -> Reader: ... @0


# A plain function binds no receiver: its first parameter is an ordinary one whatever its name.
def helper(self: int, other: int) -> int:
    return self + other


helper(1, 2)
#      ^ sig: def helper(self: int, other: int) -> int: ... @0
#         ^ sig: def helper(self: int, other: int) -> int: ... @1
# A keyword that names no parameter marks none.
helper(1, y=2)
#         ^ sig: def helper(self: int, other: int) -> int: ...
