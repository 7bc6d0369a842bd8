# --- base.py
class Engine:
    def start(self) -> None:
        pass
# --- reexport.py
from base import Engine as Engine
__all__ = ["Engine"]
# --- user.py
from reexport import Engine
import base

def run(e: Engine) -> None:
    e.start()

base.Engine().start()
#              ^ refs: base.py:2:9, user.py:5:7, user.py:7:15
#       ^ refs: base.py:1:7, reexport.py:1:18, reexport.py:2:13, user.py:1:22, user.py:4:12, user.py:7:6
