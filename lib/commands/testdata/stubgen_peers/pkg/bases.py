# Base classes whose members the classes of pkg.overrides override without annotations.
from functools import cached_property


def checksum(data: bytes) -> int:
    return sum(data)


class Config:
    @cached_property
    def default_field(self):
        return "django.AutoField"

    @property
    def app_dirname(self):
        return "templates"


class Factory:
    errcheck = None

    def __init__(self, errcheck=None):
        if errcheck is not None:
            self.errcheck = errcheck


class Request:
    def __init__(self):
        self.GET = {"a": "b"}
        self.POST = {"a": "b"}


class Features:
    field_types = {"auto": "integer"}
    label = "base"
    digest = checksum

    def _get_kind(self):
        return "base"

    kind = property(_get_kind)
