import os.path
import collections as col
from typing import TYPE_CHECKING
from . import sibling
from .pkg.mod import thing as alias

if TYPE_CHECKING:
    from typing import Sequence

def use(s: "Sequence[int]") -> None:
    print(os.path.join("a"), col.OrderedDict(), sibling, alias)
