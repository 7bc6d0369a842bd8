# A member that a subclass assigns without an annotation takes what its bases declare for it:
# the declared type (the value is checked against it) and the `ClassVar` qualifier. Over an
# unannotated base member the value only has to fit what the base's value holds.
from typing import ClassVar, Optional, Sequence, reveal_type


class Element:
    new_line: ClassVar[bool] = True
    max_refresh: Optional[float] = None
    choices: Optional[list[str]] = None
    fields: ClassVar[Sequence[tuple[str, type]]] = ()


class Rule(Element):
    new_line = False  # !E: ClassVar
    max_refresh = 0.5  # !E: inconsistent manner
    choices = ["yes", "no"]  # !E: inconsistent manner
    fields = [("x", int)]  # !E: inconsistent manner


class WrongValue(Element):
    max_refresh = "fast"  # E: `Literal['fast']` is not assignable to attribute `max_refresh` with type `float | None`


def read(r: Rule) -> None:
    reveal_type(r.max_refresh)  # E: revealed type: float | None
    reveal_type(Rule.new_line)  # E: revealed type: bool
    r.new_line = True  # E: Cannot set field `new_line`


class Options:
    template = None
    ordering = None
    search_fields = ()
    form = object
    limit = 1


class Admin(Options):
    template = "admin/edit.html"  # !E: inconsistent manner
    ordering = ("name",)  # !E: inconsistent manner
    search_fields = ("name", "email")  # !E: inconsistent manner
    form = dict  # !E: inconsistent manner
    limit = "many"  # E: Class member `Admin.limit` overrides parent class `Options` in an inconsistent manner


class Holder:
    def __init__(self) -> None:
        self.item = None


class IntHolder(Holder):
    def __init__(self) -> None:
        super().__init__()
        self.item = 3  # !E: not assignable
