# The shape-function language's names: the decorator, the annotation names, the error a
# shape function raises and its builtins.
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

symint = int

class ShapedArray:
    shape: list[int]
    def __init__(self, shape: list[int]) -> None: ...

class Error(Exception):
    def __init__(self, message: str) -> None: ...

Unknown: Any

def prod(values: list[int]) -> int: ...
def sum(values: list[int]) -> int: ...
def parse_einsum_equation(equation: str) -> list[list[list[int]]]: ...

# A result of a validated shape function that marks its call invalid.
def Invalid(message: str) -> Any: ...
def is_concrete_int(value: Any) -> bool: ...
