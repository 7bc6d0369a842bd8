from typing import Any

from polars.dataframe.frame import DataFrame
from polars.lazyframe.frame import LazyFrame

def read_csv(source: Any, *, schema: Any = None, schema_overrides: Any = None, columns: Any = None, new_columns: Any = None, row_index_name: str | None = None) -> DataFrame: ...
def scan_csv(source: Any, *, schema: Any = None, schema_overrides: Any = None, new_columns: Any = None, row_index_name: str | None = None, with_column_names: Any = None, include_file_paths: str | None = None) -> LazyFrame: ...
