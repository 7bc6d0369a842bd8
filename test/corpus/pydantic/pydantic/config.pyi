from typing import Any, Literal, TypedDict

class ConfigDict(TypedDict, total=False):
    frozen: bool
    extra: Literal["allow", "ignore", "forbid"]
    strict: bool
    populate_by_name: bool
    validate_by_name: bool
    validate_by_alias: bool
    alias_generator: Any
