# The parameters of methods that override or are overridden must keep their names: the
# checker compares them. A receiver, a positional-only parameter, `*args` and a constructor's
# parameters are not compared.
# --- base.py
class Handler:
    def __init__(self, name: str) -> None:
#                      ^ rename: label => base.py:2:24, base.py:4:21, impl.py:6:26
        self.name = name

    def handle(self, event: str, /, retries: int, *args: int) -> str:
#                    ^ rename: item => base.py:6:22, base.py:11:16
#                                   ^ rename: attempts => refused: overrides or is overridden
#                                                  ^ rename: extra => base.py:6:52, base.py:11:62
#              ^ rename: me => base.py:6:16, base.py:11:49
        return event * retries + str(me_or_self(self)) + str(args)


def me_or_self(x: object) -> object:
    return x
# --- impl.py
from base import Handler


class Loud(Handler):
    def __init__(self, name: str) -> None:
        super().__init__(name=name)

    def handle(self, event: str, /, retries: int, *args: int) -> str:
#                                   ^ rename: tries => refused: overrides or is overridden
        return event.upper() * retries
