# An override must be usable wherever the overridden member is: parameters may only widen,
# the return type may only narrow.
from typing import override


class Base:
    def run(self, x: int) -> object:
        return x

    def stop(self) -> None:
        pass

    value: int = 0


class GoodChild(Base):
    def run(self, x: object) -> str:
        return ""


class NarrowParam(Base):
    def run(self, x: bool) -> object:  # E: Class member `NarrowParam.run` overrides parent class `Base` in an inconsistent manner
        return x


class WideReturn(Base):
    def stop(self) -> int:  # E: Class member `WideReturn.stop` overrides parent class `Base` in an inconsistent manner
        return 0


class WrongAttribute(Base):
    value: str = ""  # E: Class member `WrongAttribute.value` overrides parent class `Base` in an inconsistent manner


class Marked(Base):
    @override
    def stop(self) -> None:
        pass

    @override
    def start(self) -> None:  # E: Class member `Marked.start` is marked as an override, but no parent class has a matching attribute
        pass
