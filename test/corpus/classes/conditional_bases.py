# A base that names a variable holding one of two classes is a value at run time: it is
# reported once, as a base that is no class, and not also as an invalid implicit type alias.
# Used inside a type, the same variable is still judged as an alias.
import sys


class Py3: ...


class Py2: ...


Base = Py3 if sys.argv else Py2


class Widget(Base):  # E: Invalid base class: `Py2 | Py3` # !E: not a valid type alias
    pass


class Widgets(list[Base]):  # E: `Base` is not a valid type alias
    pass
