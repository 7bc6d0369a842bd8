#@ action: Implement abstract members
from base import Base
class «Impl»(Base):
    pass
# --- base.py
from typing import ClassVar, Protocol
class Base(Protocol):
    limit: ClassVar[int]
# === after
from typing import ClassVar
from base import Base
class Impl(Base):
    limit: ClassVar[int]
