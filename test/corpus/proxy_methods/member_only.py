# `ProxyMethod` stands only as the annotation of a class member; anywhere else it is reported.
from dimkits import ProxyMethod


class C:
    forward: ProxyMethod["run"]


def f(p: ProxyMethod["run"]) -> None: ...  # E: `ProxyMethod` is only valid as a direct class member annotation
def g(p: list[ProxyMethod["run"]]) -> None: ...  # E: `ProxyMethod` is only valid as a direct class member annotation
x: ProxyMethod = ProxyMethod()  # E: `ProxyMethod` is only valid as a direct class member annotation
