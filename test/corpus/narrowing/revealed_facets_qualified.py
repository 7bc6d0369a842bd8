# A revealed line names each class once for the whole line: when the value's type and a
# narrowed member's type have the same short name, both are shown with their modules.
from typing import reveal_type

import other


class Foo:
    a: other.Foo | None


def clashing(x: Foo) -> None:
    if x.a is not None:
        reveal_type(x)  # E: revealed type: revealed_facets_qualified.Foo (_.a: other.Foo)
        reveal_type(x.a)  # E: revealed type: Foo

# --- other.py
class Foo: ...
