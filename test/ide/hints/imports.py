# --- lib/__init__.py
# --- lib/nodes.py
class Node: ...


def make() -> Node: ...
# --- other/__init__.py
# --- other/nodes.py
class Node: ...


def make_other() -> Node: ...
# --- alias.py
import lib.nodes as ln
from lib.nodes import make

n = make()
#^ edit: : ln.Node
# --- fromparent.py
from lib import nodes

m = nodes.make()
#^ edit: : nodes.Node
# --- both.py
from lib.nodes import make
from other.nodes import make_other

pair = (make(), make_other())
#   ^ edit: : tuple[lib.nodes.Node, other.nodes.Node] + import lib.nodes|import other.nodes|
# --- clash.py
from lib.nodes import make


class Node: ...


x = make()
#^ edit: : lib.nodes.Node + import lib.nodes|
# --- shadowed.py
"""A module whose top-level name is the package of the type."""
from lib.nodes import make

lib = 1


class Node: ...


y = make()
#^ edit: none
