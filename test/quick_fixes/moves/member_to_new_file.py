#@ action: Move `helper` to new file
# --- pkg/__init__.py
# --- pkg/a.py
import os
from typing import Final

LIMIT: Final = 3

def «helper»() -> str:
    return os.sep * 2

x = helper()
# --- pkg/c.py
from pkg.a import helper, x as ex


def g() -> str:
    from pkg.a import helper
    return helper() + str(ex)
# === after pkg/helper.py
import os
def helper() -> str:
    return os.sep * 2
# === after pkg/a.py
from pkg.helper import helper
import os
from typing import Final

LIMIT: Final = 3


x = helper()
# === after pkg/c.py
from pkg.a import x as ex
from pkg.helper import helper



def g() -> str:
    from pkg.helper import helper

    return helper() + str(ex)
