from os import path as _path

__all__ = ["visible", "missing"]
__all__ += ["also"]

visible = 1
also = 2
_hidden = 3
