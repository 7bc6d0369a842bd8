# Inside the shape package's own module, a bare `Flag`, `Index` or `NamedInts` in a type
# parameter's bound is the package's class only while the name is bound to that class
# definition; once it is rebound the bound is an ordinary one.
from typing import reveal_type

from dimkits import by_flag, by_index, by_named, by_rebound

reveal_type(by_flag)  # E: revealed type: [T: Flag[int]](x: T) -> T
reveal_type(by_index)  # E: revealed type: [T: Index](x: T) -> T
reveal_type(by_named)  # E: revealed type: [T: NamedInts](x: T) -> T
reveal_type(by_rebound)  # E: revealed type: [T](x: T) -> T

# --- dimkits/__init__.pyi
class Flag: ...


class Index: ...


class NamedInts: ...


class Rebound: ...


def by_flag[T: Flag[int]](x: T) -> T: ...
def by_index[T: Index](x: T) -> T: ...
def by_named[T: NamedInts](x: T) -> T: ...  # E: must source exactly one `CaptureNamedInts`
def flag_without_domain[T: Flag](x: T) -> T: ...  # E: `dimkits.Flag` requires one domain argument


Index = int


def by_rebound[T: Index](x: T) -> T: ...  # E: `dimkits.Index` must be used directly
