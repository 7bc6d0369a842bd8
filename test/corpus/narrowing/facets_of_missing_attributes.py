# A test on an attribute that some member of the object's type lacks narrows from what the read
# of that attribute gives: the read reports the missing attribute once, and the narrowed uses
# that follow do not report it again as members of `object`.
class Settings:
    def check(self) -> None:
        if self.TIME_ZONE:  # E: has no attribute `TIME_ZONE`
            self.TIME_ZONE.split("/")  # !E: `object`
        if self.LANGUAGE is not None:  # E: has no attribute `LANGUAGE`
            code = self.LANGUAGE[:2]  # !E: Cannot index into `object`


class Field:
    def __init__(self, rel=None) -> None:
        self.rel = rel


def related(field: Field) -> None:
    if not isinstance(field.rel.model, str):  # E: Object of class `NoneType` has no attribute `model`
        field.rel.model.lookup()  # !E: `object`
        for f in field.rel.model.fields:  # !E: not iterable
            pass


class Tagged:
    tag: int | None = None


class Plain:
    pass


def tagged(x: Tagged | Plain) -> None:
    if x.tag is not None:  # E: Object of class `Plain` has no attribute `tag`
        x.tag.bit_length()  # !E: has no attribute
        x.tag.upper()  # E: Object of class `int` has no attribute `upper`
