# Parameter defaults: checked against the annotation, and typing an unannotated parameter.
from typing import reveal_type


def annotated(x: int = "a") -> None: ...  # E: Default `Literal['a']` is not assignable to parameter `x` with type `int`


def unannotated(x=1) -> None:
    reveal_type(x)  # E: revealed type: int | Unknown


def stub_default(x: int = ...) -> None: ...


def callers() -> None:
    unannotated()
    unannotated(2)
    stub_default()
