#@ refuse: Convert to explicit imports
from typing import TYPE_CHECKING
if TYPE_CHECKING:
    from os.path import «»*
    print(join("a"))
