# A module is referred to by the imports that name it, the names they bind and the attributes
# that reach it, in annotations as anywhere else: a module read in a function's annotations is
# no type parameter of the function.
# --- pkg/__init__.py
# --- pkg/tools.py
class Context:
    pass


def run() -> int:
    return 1
# --- main.py
import ssl
import pkg.tools
from pkg import tools as t
from pkg.tools import run


def f(ctx: ssl.SSLContext, other: "ssl.SSLSocket") -> ssl.SSLContext:
#          ^ hover: (module) ssl
#          ^ !hover: type parameter
    return ctx


def g(c: pkg.tools.Context) -> int:
#            ^ refs: pkg/tools.py:1:1, main.py:2:12, main.py:3:17, main.py:4:10, main.py:13:14, main.py:17:16, user.py:1:10, user.py:2:12
#            ^ def: pkg/tools.py:1:1
#            ^ rename: helpers => refused: rename its file instead
    return pkg.tools.run() + t.run() + run()
# --- user.py
from pkg.tools import Context
import pkg.tools

x: "pkg.tools.Context" = Context()
