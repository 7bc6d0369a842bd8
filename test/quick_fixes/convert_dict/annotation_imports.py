#@ action: Create TypedDict `Config`
# The class's annotations name only what the module can see: `Callable` and `Any` come from
# `typing` on the class's own import line, a class of another module with its own import.
from lib import Handler


def make(h: Handler):
    return Handler()


def callback(*args, **kwargs): ...


config = {"run": callback, "items": [], «»"handler": make(Handler())}
# === after
# The class's annotations name only what the module can see: `Callable` and `Any` come from
# `typing` on the class's own import line, a class of another module with its own import.
from typing import TypedDict, Callable, Any
from lib import Handler


def make(h: Handler):
    return Handler()


def callback(*args, **kwargs): ...


class Config(TypedDict):
    run: Callable[..., None]
    items: list[Any]
    handler: Handler
config = {"run": callback, "items": [], "handler": make(Handler())}
# --- lib.py
class Handler: ...
