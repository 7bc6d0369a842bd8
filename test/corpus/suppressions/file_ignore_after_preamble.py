#!/usr/bin/env python3
# -*- coding: utf-8 -*-

# Blank lines and other comments, a shebang and a coding cookie among them, may precede a
# file-level type-ignore comment; the blank line below it makes it cover the whole file.

# type: ignore

"""A module whose errors are all silenced."""

x: int = ""


def f() -> str:
    return 1
