# A decorator whose arguments read a name the enclosing function infers from its first use
# (the signature of the decorated function is then solved inside a cycle).
from typing import reveal_type
from unittest.mock import patch


def enclosing() -> None:
    foo = {}

    @patch.dict(foo, {"a": "b"})
    def test():
        raise NameError("x")

    reveal_type(test)  # E: revealed type: Any
    test()
