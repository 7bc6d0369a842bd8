# A name declared `Final` cannot be assigned again; a `Final` declared without a value in a
# class body may receive its value in `__init__`.
from typing import Final

limit: Final = 10
limit = 11  # E: Cannot assign to variable `limit` because it is marked final

name: Final[str] = "service"
name += "-1"  # E: Cannot assign to variable `name` because it is marked final


def local() -> None:
    size: Final[int] = 3
    size = 4  # E: Cannot assign to variable `size` because it is marked final


class Config:
    retries: Final[int]

    def __init__(self, retries: int) -> None:
        self.retries = retries


def update(c: Config) -> None:
    c.retries = 5  # E: Cannot set field `retries`
