#@ refuse: Invert boolean
# --- settings.py
ENABLED = True
# --- main.py
from settings import ENABLED


def f() -> int:
    if «ENABLED»:
        return 1
    return 0
