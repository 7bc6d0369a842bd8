# A union whose members are aliases of tuples unpacks position by position.
import sys
from types import TracebackType
from typing import Optional, Tuple, Union, assert_type

Info = Tuple[type[BaseException], BaseException, TracebackType]
OptInfo = Union[Info, Tuple[None, None, None]]


def info() -> OptInfo: ...


def extract(
    exc_type: Optional[type[BaseException]],
    exc_value: Optional[BaseException],
    traceback: Optional[TracebackType],
) -> None: ...


def use() -> None:
    kind, value, tb = info()
    assert_type(value, BaseException | None)
    extract(*info())
    extract(*sys.exc_info())
    extract(*info(), None)  # E: Expected 3 positional arguments
