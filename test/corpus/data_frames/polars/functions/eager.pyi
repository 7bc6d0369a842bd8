from typing import Any

from polars.dataframe.frame import DataFrame

def concat(items: Any, *, how: str = "vertical") -> DataFrame: ...
