# Imported names get the types the module exports; missing modules and names are errors.
import os.path
from collections import OrderedDict
from typing import reveal_type

import definitely_not_a_module_xyz  # E: Cannot find module `definitely_not_a_module_xyz`
from os import not_a_name_xyz  # E: Could not import `not_a_name_xyz` from `os`


def use(name: str) -> None:
    reveal_type(os.path.join("a", name))  # E: revealed type: str
    reveal_type(os.path.join("a", "b"))  # E: revealed type: LiteralString
    reveal_type(OrderedDict[str, int]())  # E: revealed type: OrderedDict[str, int]
    reveal_type(os)  # E: revealed type: Module[os]
