# Fields of a class-based named tuple: defaults come last, reserved names cannot be
# redefined, field names cannot start with an underscore, and a named tuple has one base.
from typing import NamedTuple


class Point(NamedTuple):
    x: int = 0
    y: int  # E: NamedTuple field 'y' without a default may not follow NamedTuple field with a default


class Reserved(NamedTuple):
    # E: Cannot override NamedTuple reserved attribute `_fields`
    _fields: int  # E: NamedTuple field name may not start with an underscore: `_fields`


class Extra:
    pass


class Both(NamedTuple, Extra):  # E: Named tuples do not support multiple inheritance
    a: int
