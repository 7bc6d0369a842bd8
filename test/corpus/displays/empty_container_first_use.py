# An empty container takes its element types from its first use, widened to what the use's
# value is an instance of: a literal to its class, a module to `ModuleType`.
import builtins
import itertools
from typing import reveal_type

info = {}
info[builtins] = {"abs": 1}
info[itertools] = {"chain": 2}
reveal_type(info)  # E: revealed type: dict[ModuleType, dict[str, int]]

modules = []
modules.append(builtins)
modules.append(itertools)
reveal_type(modules)  # E: revealed type: list[ModuleType]

counts = {}
counts["a"] = 1
counts["b"] = "x"  # E: Cannot set item in `dict[str, int]`

