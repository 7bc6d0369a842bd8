from typing import Optional, Tuple, Union


class Literal:
    def __init__(self, text: str) -> None:
        self.text = text


class Word(Literal):
    pass


_registry: dict = {}


def spaces(n: int) -> Union[str, None]:
    return " " * n if n else None
