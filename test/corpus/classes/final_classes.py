# A class decorated `@final` cannot be subclassed, and a `@final` method cannot be
# overridden.
from typing import final


@final
class Settings:
    def load(self) -> None:
        pass


class Custom(Settings):  # E: Cannot extend final class `Settings`
    pass


class Base:
    @final
    def run(self) -> None:
        pass


class Child(Base):
    def run(self) -> None:  # E: `run` is declared as final in parent class `Base`
        pass
