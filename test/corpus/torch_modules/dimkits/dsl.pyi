from typing import Any, Callable, TypeVar

_F = TypeVar("_F")

class Int:
    @staticmethod
    def gradual() -> Any: ...

class IntTuple:
    @staticmethod
    def gradual() -> Any: ...

class IntTuples:
    @staticmethod
    def gradual() -> Any: ...

def shape_dsl_function(f: _F) -> _F: ...

# A result of a validated shape function that marks its call invalid.
def Invalid(message: str) -> Any: ...
def is_concrete_int(value: Any) -> bool: ...
