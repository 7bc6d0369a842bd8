from typing import NotRequired, TypedDict, Unpack


class Opts(TypedDict):
    size: int
    label: NotRequired[str]


# `**kwargs: Unpack[...]` is shown with the keywords it takes listed before it, in field
# order, and the `**kwargs` itself kept.
def draw(x: int, **kwargs: Unpack[Opts]) -> None: ...
#   ^ hover: def draw(\n    x       : int,\n    *,\n    size    : int,\n    label   : str = ...,\n    **kwargs: Unpack[Opts]\n)
draw(1, size=2)
#^ hover: size    : int,\n    label   : str = ...,\n    **kwargs: Unpack[Opts]


class Canvas:
    def paint(self, **kwargs: Unpack[Opts]) -> None: ...


Canvas().paint
#         ^ hover: size    : int,\n    label   : str = ...,\n    **kwargs: Unpack[Opts]


# Plain `**kwargs` is left as written.
def loose(**kwargs: int) -> None: ...
loose
#^ hover: def loose(**kwargs: int) -> None
