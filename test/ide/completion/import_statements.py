# The module name of an import statement completes to module names: an absolute name by its
# last component, a relative one by its name below the package the dots lead to.
# --- pkg/__init__.py
# --- pkg/sprockets.py
def spin() -> None: ...
# --- pkg/user.py
from .spr
#        ^ complete: sprockets
#        ^ !complete: pkg.sprockets, spin
# --- main.py
import xml.d
#           ^ complete: dom
#           ^ !complete: xml.dom, ArithmeticError
import o
#       ^ complete: os, operator
from pkg.s
#         ^ complete: sprockets
