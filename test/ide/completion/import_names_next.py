# Right after `import` in a from-import that names nothing yet, the names of that module are
# offered, and nothing else.
# --- pkg/__init__.py
# --- pkg/sprockets.py
def spin() -> None: ...
# --- main.py
from pkg.sprockets import  # names come next
#                         ^ complete: spin
#                         ^ !complete: ArithmeticError
from os import  # names come next
#              ^ complete: path, getcwd
#              ^ !complete: ArithmeticError
