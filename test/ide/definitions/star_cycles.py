# --- a.py
class K: ...
# --- b.py
class Own: ...
from a import *
from c import *
# --- c.py
from b import *
# --- main.py
from b import *
from c import K as K2, Own as Own2
#              ^ def: a.py:1:7
#                       ^ def: b.py:1:7
x: K
#  ^ def: a.py:1:7
y: K2
#  ^ def: a.py:1:7
z: Own
#  ^ def: b.py:1:7
w: Own2
#  ^ def: b.py:1:7
