from typing import ClassVar

class Base:
    count: ClassVar[int] = 0

class Point(Base):
    """A point."""
    x: int
    y: int = 0

    def __init__(self, x: int) -> None:
        super().__init__()
        self.x = x
        self.label = str(x)

    @property
    def norm(self) -> int:
        return self.x * self.x + self.y * self.y

    class Inner:
        pass
