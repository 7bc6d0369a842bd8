#@ action: Replace `Iterator` with `Generator`
#@ python: 3.12
from contextlib import contextmanager
from typing import Generator, Iterator
Generator = Generator
@«contextmanager»
def f() -> Iterator[int]:
    yield 1
# === after
from typing import Generator as Generator_1
from contextlib import contextmanager
from typing import Generator, Iterator
Generator = Generator
@contextmanager
def f() -> Generator_1[int, None, None]:
    yield 1
