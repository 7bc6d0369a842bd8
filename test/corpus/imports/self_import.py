# A module may import its own names (for instance in a `__main__` block): they are the names
# the module defines.
from typing import reveal_type


class Widget:
    pass


def make() -> Widget:
    return Widget()


limit = 3


if __name__ == "__main__":
    from imports.self_import import Widget as Widget  # !E: Could not import
    from imports.self_import import make  # !E: Could not import
    from imports.self_import import missing_name  # E: Could not import `missing_name` from `imports.self_import`

    from imports.self_import import limit

    reveal_type(make())  # E: revealed type: Widget
    reveal_type(limit)  # E: revealed type: int
