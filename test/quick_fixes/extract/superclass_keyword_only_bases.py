#@ action: Extract superclass `BaseCfg`
class Meta(type): ...
class «»Cfg(metaclass=Meta):
    def f(self) -> None:
        pass
# === after
class Meta(type): ...
class BaseCfg:
    def f(self) -> None:
        pass

class Cfg(BaseCfg, metaclass=Meta):
    pass
