# Base classes whose members the classes of pkg.overrides override without annotations.
import functools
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


def unsafe(message):
    def decorator(func):
        @functools.wraps(func)
        def inner(*args, **kwargs):
            return func(*args, **kwargs)

        return inner

    if callable(message):
        return decorator(message)
    return decorator


class Distance:
    def __init__(self, lhs, rhs):
        self.lhs = lhs
        self.rhs = rhs


class Operations:
    distance_expr = staticmethod(Distance)


class Wrapper:
    @unsafe
    def ensure_connection(self):
        pass

    def close(self):
        pass


class FileProxy:
    def __init__(self, file):
        self.file = file

    def _describe(self):
        return "a file"

    description = property(_describe)
    write = property(lambda self: self.file.write)
