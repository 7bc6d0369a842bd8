# Overrides the source leaves unannotated over what the bases (here and in pkg.bases) declare:
# a value over a cached property or a property, a class-level callable over an instance
# variable, a cached property or a property object over a variable, a value over a function
# or a property object the base assigns; a method over a staticmethod or property object, a
# property over a property object, a module function over a (decorated) method, and a class's
# own `__class__`.
import operator
from functools import cached_property

from pkg.bases import Config, Distance, Factory, Features, FileProxy, Operations, Request, Wrapper


def check(result, func, args):
    return result


class MyConfig(Config):
    default_field = "django.BigAutoField"
    app_dirname = "jinja2"


class MyFactory(Factory):
    errcheck = staticmethod(check)


class MyRequest(Request):
    @cached_property
    def GET(self):
        return {"q": "1"}

    def _get_post(self):
        return {"p": "1"}

    def _set_post(self, value):
        pass

    POST = property(_get_post, _set_post)


class MyFeatures(Features):
    label = "mine"
    digest = None
    kind = "mine"

    @cached_property
    def field_types(self):
        return {"auto": "bigint"}


class Local:
    @property
    def mode(self):
        return "local"


class LocalChild(Local):
    mode = "child"


class MyOperations(Operations):
    def distance_expr(self, lhs, rhs, **kwargs):
        return Distance(lhs, rhs)


def complain(*args, **kwargs):
    raise NotImplementedError


class DummyWrapper(Wrapper):
    ensure_connection = complain
    close = complain


class ContentFile(FileProxy):
    @property
    def description(self):
        return "content"

    def write(self, data):
        return len(data)


def proxy(func):
    def inner(self, *args):
        return func(self._wrapped, *args)

    return inner


class Lazy:
    def __init__(self, wrapped):
        self._wrapped = wrapped

    __class__ = property(proxy(operator.attrgetter("__class__")))
