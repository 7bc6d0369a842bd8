#!/usr/bin/env python3
# type: ignore # a reason may follow the directive as another comment

# A file-level type-ignore comment silences the whole file.
x: int = ""


def f() -> int:
    return ""
