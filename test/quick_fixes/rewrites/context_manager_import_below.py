#@ action: Replace `Iterator` with `Generator`
#@ python: 3.12
from contextlib import contextmanager
from typing import Iterator
@«contextmanager»
def f() -> Iterator[int]:
    yield 1
from typing import Generator
# === after
from typing import Generator as Generator_1
from contextlib import contextmanager
from typing import Iterator
@contextmanager
def f() -> Generator_1[int, None, None]:
    yield 1
from typing import Generator
