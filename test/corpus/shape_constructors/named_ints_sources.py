# A class's `NamedInts` type parameter is captured from the keyword arguments of its
# constructors: each signature that captures it does so through one `**kwargs`.
from typing import Any, overload

from dimkits import CaptureNamedInts, NamedInts


class Sizes[K: NamedInts]:
    def __new__(cls, **sizes: CaptureNamedInts[K]) -> "Sizes[K]": ...
    def __init__(self, **sizes: CaptureNamedInts[K]) -> None: ...


class Uncaptured[K: NamedInts]:  # E: `NamedInts` type parameter `K` must source exactly one constructor `CaptureNamedInts` parameter, found 0
    def __init__(self, n: int) -> None: ...


class PartlyCaptured[K: NamedInts]:  # E: `NamedInts` type parameter `K` must source exactly one constructor `CaptureNamedInts` parameter, found 0
    @overload
    def __init__(self, **sizes: CaptureNamedInts[K]) -> None: ...
    @overload
    def __init__(self, n: int) -> None: ...
    def __init__(self, *args: Any, **sizes: Any) -> None: ...
