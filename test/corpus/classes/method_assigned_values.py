# A member assigned in a method takes the value's type with literals widened at every depth
# (and without the truthiness that `or` proved): later assignments of the plain type fit.
from typing import Optional, Protocol, Union, assert_type


class Renderable(Protocol):
    def render(self) -> str: ...


class Placeholder:
    def render(self) -> str:
        return ""


class Layout:
    def __init__(self, r: Optional[Union[Renderable, str]] = None) -> None:
        self._r = r or Placeholder()
        self.sizes = [1, 2]
        self.pair = (1, "a")

    def update(self, r: Union[Renderable, str]) -> None:
        self._r = r
        self.pair = (2, "b")
        assert_type(self.sizes, list[int])
