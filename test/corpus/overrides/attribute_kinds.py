# Attributes compared as attributes: read-write ones are invariant, read-only ones (`Final`,
# properties without setters) covariant; a property may not replace a plain attribute.
from typing import Final


class Base:
    count: int = 0
    limit: Final[float] = 1.0

    @property
    def size(self) -> float:
        return 0.0

    def method(self, x: int) -> None:
        pass


class Narrowed(Base):
    count: bool = False  # E: Class member `Narrowed.count` overrides parent class `Base` in an inconsistent manner


class ReadOnlyNarrowed(Base):
    @property
    def size(self) -> int:
        return 0


class PropertyForAttribute(Base):
    @property
    def count(self) -> int:  # E: overrides parent class `Base` in an inconsistent manner
        return 0


class Renamed(Base):
    def method(self, y: int) -> None:  # E: Got parameter name `y`, expected `x`
        pass


class Placeholder:
    def run(self):
        raise NotImplementedError


class Implemented(Placeholder):
    def run(self) -> int:
        return 1
