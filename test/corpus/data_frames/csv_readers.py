# The columns of `read_csv` and `scan_csv` calls: the cases below either keep the column list
# the options describe or give up on it (the plain frame class), without a diagnostic of their
# own.
from typing import Any, reveal_type

import polars as pl


def overrides() -> None:
    # Only a list or tuple of dtypes retypes, by position; a dict is left to polars.
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, schema_overrides={"b": pl.Int8}))  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, schema_overrides=(pl.Int8,)))  # E: revealed type: DataFrame[a: Int8, b: String]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, schema_overrides=[pl.Int8, pl.Int8, pl.Int8]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, schema_overrides=[1]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, schema_overrides=None, new_columns=None, row_index_name=None))  # E: revealed type: DataFrame[a: Int64]


def selections() -> None:
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=[]))  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=(1,)))  # E: revealed type: DataFrame[b: String]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=[1, 0]))  # E: revealed type: DataFrame[a: Int64, b: String]
    # Out of range, negative, repeated and mixed selections are not read.
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=[2]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=[-1]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=["a", "a"]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=[1, 1]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, columns=["a", 1]))  # E: revealed type: DataFrame


def names() -> None:
    reveal_type(pl.read_csv("f", schema={"idx": pl.Int64}, row_index_name="idx"))  # E: revealed type: DataFrame
    # The new names are counted after the row index, so the first renames it.
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, row_index_name="idx", new_columns=["x"]))  # E: revealed type: DataFrame[x: UInt32, a: Int64, b: String]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.String}, new_columns=["a"]))  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, new_columns=("q",)))  # E: revealed type: DataFrame[q: Int64]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, new_columns=["q", "r"]))  # E: revealed type: DataFrame


def schemas(k: Any) -> None:
    reveal_type(pl.read_csv("f", schema={}))  # E: revealed type: DataFrame[]
    reveal_type(pl.read_csv("f", schema={"a": None}))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema=pl.Schema({"a": pl.Int64})))  # E: revealed type: DataFrame[a: Int64]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, **k))  # E: revealed type: DataFrame
    # E: Multiple values for argument `source`
    reveal_type(pl.read_csv("f", source="g", schema={"a": pl.Int64}))  # E: revealed type: DataFrame
    # E: Missing argument `source`
    reveal_type(pl.read_csv(schema={"a": pl.Int64}))  # E: revealed type: DataFrame


def lazy() -> None:
    reveal_type(pl.scan_csv("f", schema={"a": pl.Int64}, with_column_names=None))  # E: revealed type: LazyFrame[a: Int64]
    # Overrides, then the row index, then the new names, then the file-path column last.
    reveal_type(pl.scan_csv("f", schema={"a": pl.Int64, "b": pl.Int8}, schema_overrides=[pl.String], row_index_name="i", new_columns=["z"], include_file_paths="p"))  # E: revealed type: LazyFrame[z: UInt32, a: String, b: Int8, p: String]
