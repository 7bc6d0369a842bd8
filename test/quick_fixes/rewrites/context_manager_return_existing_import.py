#@ action: Replace `Iterator` with `Generator`
#@ python: 3.12
from collections.abc import Generator as Gen, Iterator
from contextlib import contextmanager
@«contextmanager»
def f() -> Iterator[int]:
    yield 1
# === after
from collections.abc import Generator as Gen, Iterator
from contextlib import contextmanager
@contextmanager
def f() -> Gen[int, None, None]:
    yield 1
