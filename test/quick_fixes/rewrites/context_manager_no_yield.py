#@ refuse: Replace `Iterator`
#@ python: 3.12
from contextlib import contextmanager
from typing import Iterator
@«contextmanager»
def f() -> Iterator[int]:
    return iter([1])
