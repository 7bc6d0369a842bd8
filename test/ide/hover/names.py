# --- lib.py
def func(x: int) -> int:
    return x
# --- main.py
from lib import func as alias

# The name shown is the definition's as written: an import alias shows the name it imports.
alias(1)
#^ hover: (function) func: def func(x: int) -> int
alias
#^ hover: (function) func: def func(x: int) -> int
# `None` is shown as the class that defines it, with the keyword explained after.
x = None
#   ^ hover: (class) NoneType: None
#   ^ hover: (keyword) None
