from typing import Any

from polars.dataframe.frame import DataFrame

class LazyFrame:
    def collect(self) -> DataFrame: ...
    def select(self, *exprs: Any, **named: Any) -> LazyFrame: ...
