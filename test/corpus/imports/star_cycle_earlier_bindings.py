# A name that comes round a cycle of star imports is what the module it came back to bound
# before the star import that led into the cycle: `b` takes `*` from `a` and then from `c`,
# which takes `*` from `b` (and so, at run time, `a`'s names and `b`'s own). So from `b` and
# from `c` alike, `Generic` is `typing`'s, the `Final` names stay final and a deprecated
# function stays deprecated.
import b
import c
from typing import TypeVar, reveal_type

from b import *
from b import LIMIT as limit, OWN as own
from b import old  # E: `old` is deprecated
from c import old as old_from_c  # E: `old` is deprecated

T = TypeVar("T")


class G(Generic[T]):
    pass


reveal_type(G[int]())  # E: revealed type: G[int]
reveal_type(K())  # E: revealed type: K
limit = 2  # E: Cannot assign to `limit` because it is imported as final
own = 2  # E: Cannot assign to `own` because it is imported as final
b.LIMIT = 3  # E: Cannot assign to attribute `LIMIT` of module `b` because it is marked final
c.LIMIT = 3  # E: Cannot assign to attribute `LIMIT` of module `c` because it is marked final
c.OWN = 3  # E: Cannot assign to attribute `OWN` of module `c` because it is marked final

# --- a.py
from typing import Final, Generic, TypeVar

from typing_extensions import deprecated

LIMIT: Final = 1


class K: ...


@deprecated("use new")
def old() -> None: ...

# --- b.py
from typing import Final

OWN: Final = 1

from a import *
from c import *

# --- c.py
from b import *

S = TypeVar("S")


class H(Generic[S]): ...
