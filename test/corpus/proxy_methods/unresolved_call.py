# Calling an instance whose `__call__` is a proxy for a method the class does not have says
# which target is missing, rather than that the value is not callable.
from dimkits import ProxyMethod


class Broken:
    __call__: ProxyMethod["missing"]


def call_broken(b: Broken) -> None:
    b(1)  # E: Proxy method `__call__` of class `Broken` cannot resolve target method `missing`  # !E: Expected a callable
