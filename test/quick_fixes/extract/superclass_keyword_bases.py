#@ action: Extract superclass `BaseCfg`
class Store:
    pass
class «»Cfg(Store, frozen=True):
    def f(self) -> None:
        pass
# === after
class Store:
    pass
class BaseCfg:
    def f(self) -> None:
        pass

class Cfg(BaseCfg, Store, frozen=True):
    pass
