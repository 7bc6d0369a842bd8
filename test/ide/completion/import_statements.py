# The module name of an import statement completes to the modules one component below what is
# written before the last dot, each by that component: the item replaces only the component
# being written.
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
#           ^ !complete: xml.dom, minidom, ArithmeticError
import o
#       ^ complete: os, operator
#       ^ !complete: path
from pkg.s
#         ^ complete: sprockets
