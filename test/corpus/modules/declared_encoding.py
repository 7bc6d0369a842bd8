# -*- coding: latin-1 -*-
# A module that declares its encoding on its first or second line is read in that encoding
# (this file is Latin-1: "café" below is four bytes), and checked as any other.
from typing import reveal_type

name = "café"
reveal_type(name)  # E: revealed type: Literal['café']
reveal_type("naïve")  # E: revealed type: Literal['naïve']


def größe(wert: int) -> int:
    return wert


größe("élan")  # E: Argument `Literal['élan']` is not assignable to parameter `wert` with type `int`
