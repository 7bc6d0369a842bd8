#@ action: Make `helper` top-level
import functools
import os


def outer(path: str) -> str:
    @functools.cache
    def he«lp»er(p: str) -> str:
        return os.path.basename(p)
    return str(helper)


class After:
    x = 1


LIMIT = 3
# === after
import functools
import os


def outer(path: str) -> str:
    return str(helper)


class After:
    x = 1


LIMIT = 3
@functools.cache
def helper(p: str) -> str:
    return os.path.basename(p)
