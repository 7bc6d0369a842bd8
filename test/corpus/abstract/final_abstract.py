# A final class cannot leave abstract members unimplemented; it could never be instantiated.
from abc import ABC, abstractmethod
from typing import final


class Shape(ABC):
    @abstractmethod
    def area(self) -> float: ...


@final
class Blob(Shape):  # E: Final class `Blob` cannot have unimplemented abstract members: `area`
    pass


@final
class Circle(Shape):
    def area(self) -> float:
        return 3.14
