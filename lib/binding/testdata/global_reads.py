# Reads in function bodies of the names the module defines: a read of a module-level global
# (not a constant's name) is promoted, whatever an earlier read in the same or another scope
# made of the name. A lambda parameter, a comprehension target, a nested function's own name
# and a class body's name shadow it only where they are defined.
import os
import os as OS


def helper(): ...


class Config: ...


def count():
    first = helper
    again = helper
    shadow = lambda helper: helper
    listed = [helper for helper in Config.items]
    return first, again, shadow, listed, helper, os, OS


def nested():
    def local():
        helper = 1
        return helper

    def reader():
        return helper, os

    return helper, local, reader


def with_class():
    class Inner:
        value = helper
        os = 2
        seen = os

    return helper, os, Inner


def after_builtin():
    a = len(os.sep)
    return a, len


def len(x): ...
