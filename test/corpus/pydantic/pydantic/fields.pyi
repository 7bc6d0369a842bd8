from typing import Any, Callable

def Field(
    default: Any = ...,
    *,
    default_factory: Callable[[], Any] | None = ...,
    alias: str | None = ...,
    validation_alias: str | None = ...,
    gt: Any = ...,
    ge: Any = ...,
    lt: Any = ...,
    le: Any = ...,
    strict: bool | None = ...,
    frozen: bool | None = ...,
    init: bool | None = ...,
    kw_only: bool | None = ...,
) -> Any: ...
def PrivateAttr(default: Any = ..., *, default_factory: Callable[[], Any] | None = ...) -> Any: ...
