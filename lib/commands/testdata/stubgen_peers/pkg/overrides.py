# Overrides the source leaves unannotated over what the bases (here and in pkg.bases) declare:
# a value over a cached property or a property, a class-level callable over an instance
# variable, a cached property or a property object over a variable, a value over a function
# or a property object the base assigns.
from functools import cached_property

from pkg.bases import Config, Factory, Features, Request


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
