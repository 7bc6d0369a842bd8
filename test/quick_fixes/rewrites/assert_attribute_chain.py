#@ action: Add `assert obj is not None`
class Inner:
    def method(self) -> int:
        return 1
class Outer:
    attr: Inner
def f(obj: Outer | None) -> int:
    return «obj.attr».method()
# === after
class Inner:
    def method(self) -> int:
        return 1
class Outer:
    attr: Inner
def f(obj: Outer | None) -> int:
    assert obj is not None
    return obj.attr.method()
