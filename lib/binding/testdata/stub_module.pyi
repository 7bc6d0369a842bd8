from typing import overload

x: int

class C:
    attr: str
    def method(self, a: int) -> str: ...

@overload
def f(a: int) -> int: ...
@overload
def f(a: str) -> str: ...
