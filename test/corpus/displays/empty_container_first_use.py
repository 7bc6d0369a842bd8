# An empty container takes its element types from its first use, widened to what the use's
# value is an instance of: a literal to its class, a module to `ModuleType`. A value of type
# `Never` (narrowed away) fixes nothing.
import builtins
import itertools
from typing import Never, reveal_type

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


def options(gone: Never, flag: bool) -> None:
    kw = {}
    kw["min_value"] = gone
    kw["allow_nan"] = flag
    kw["allow_subnormal"] = False
