# Frames built from literal data carry their column schema; forms the schema rules cannot
# read keep the plain frame type.
from datetime import datetime
from typing import Any, TypedDict, reveal_type

import pandas as pd
import polars as pl


def from_dicts() -> None:
    df = pl.DataFrame({"a": [1, 2], "b": ["x", "y"]})
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(pl.DataFrame({"n": [None, None], "e": [], "f": [1.5, 2]}))  # E: revealed type: DataFrame[n: Null, e: Unknown, f: Float64]
    reveal_type(pl.DataFrame({"a": [1, None]}))  # E: revealed type: DataFrame[a: Int64]
    reveal_type(pl.DataFrame({"a": [1]}, columns=["a"]))  # E: revealed type: DataFrame
    reveal_type(pl.DataFrame({"a": [1, 2]}, schema_overrides={"a": pl.Int8}))  # E: revealed type: DataFrame[a: Int8]


def mixed_list() -> None:
    pl.DataFrame({"a": [1, "x"]})  # E: Polars builds column `a` with type `Int64` from its first non-null element, so a `String` element does not fit
    reveal_type(pl.DataFrame({"a": [1, "x"]}, strict=False))  # E: revealed type: DataFrame[a: Unknown]


def with_schema() -> None:
    reveal_type(pl.DataFrame(schema={"a": pl.Int64, "b": None}))  # E: revealed type: DataFrame[a: Int64, b: Null]
    pl.DataFrame({"a": [1], "b": [2]}, schema={"a": pl.Int64, "c": pl.Int64})  # E: DataFrame data columns do not match the declared schema (missing `c`, unexpected `b`)
    reveal_type(pl.DataFrame({"a": [1]}, schema={"a": pl.List(pl.Int64)}))  # E: revealed type: DataFrame[a: List(Int64)]
    reveal_type(pl.DataFrame({"a": [1]}, schema={"a": pl.Array(pl.Array(pl.Int8, 3), (2,))}))  # E: revealed type: DataFrame[a: Array(Int8, shape=(2, 3))]
    reveal_type(pl.DataFrame(schema=pl.Schema({"a": None})))  # E: revealed type: DataFrame


def records() -> None:
    reveal_type(pl.DataFrame([{"a": 1}, {"a": 2.5, "b": "x"}]))  # E: revealed type: DataFrame[a: Float64, b: String]
    reveal_type(pd.DataFrame([{"a": 1}]))  # E: revealed type: DataFrame
    # Records take their dtypes from `schema_overrides`; with a `schema` they keep the plain type.
    reveal_type(pl.DataFrame([{"a": "s"}], schema_overrides={"a": pl.Int8}))  # E: revealed type: DataFrame[a: Int8]
    reveal_type(pl.DataFrame([{"a": 1}], schema={"a": pl.Int8}))  # E: revealed type: DataFrame
    # One datetime value keeps its dtype; several fold to an unknown one.
    reveal_type(pl.DataFrame([{"d": datetime(2020, 1, 1)}]))  # E: revealed type: DataFrame[d: Datetime]
    reveal_type(pl.DataFrame([{"d": datetime(2020, 1, 1)}, {"d": datetime(2021, 1, 1)}]))  # E: revealed type: DataFrame[d: Unknown]
    reveal_type(pl.DataFrame([{"a": 1}, {"a": None}, {"b": "x"}]))  # E: revealed type: DataFrame[a: Int64, b: String]


class Rows(TypedDict, total=False):
    c: list[int]


class Data(Rows, total=True):
    a: list[int]
    b: list[str]


def typed_dict_data(d: Data) -> None:
    reveal_type(pl.DataFrame(d))  # E: revealed type: DataFrame[a: Int64, b: String, ...]


def pandas_frames() -> None:
    reveal_type(pd.DataFrame({"a": [1], "b": ["x"]}, columns=["b"]))  # E: revealed type: DataFrame[b: String, ...]


def series() -> None:
    reveal_type(pl.Series("s", [1, 2]))  # E: revealed type: Series[Int64]
    reveal_type(pl.Series([True]))  # E: revealed type: Series[Boolean]
    reveal_type(pl.Series("s"))  # E: revealed type: Series[Null]
    # E: Multiple values for argument `values`
    reveal_type(pl.Series("s", [1], values=[2]))  # E: revealed type: Series
    reveal_type(pl.Series("s", [1], pl.Float32))  # E: revealed type: Series[Float32]


def csv() -> None:
    reveal_type(pl.read_csv("f.csv"))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f.csv", schema={"a": pl.Int64, "b": pl.String}))  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(pl.read_csv("f.csv", schema={"a": pl.Int64, "b": pl.String}, schema_overrides=[pl.Float64]))  # E: revealed type: DataFrame[a: Float64, b: String]
    reveal_type(pl.read_csv("f.csv", schema={"a": pl.Int64, "b": pl.String}, columns=["b", "a"], row_index_name="idx"))  # E: revealed type: DataFrame[idx: UInt32, a: Int64, b: String]
    reveal_type(pl.read_csv("f.csv", schema={"a": pl.Int64, "b": pl.String}, columns=[1], new_columns=["x"]))  # E: revealed type: DataFrame[x: String]
    reveal_type(pl.read_csv("f.csv", schema={"a": pl.Int64, "b": pl.String}, new_columns=["b"]))  # E: revealed type: DataFrame
    reveal_type(pl.scan_csv("f.csv", schema={"a": pl.Int64}, include_file_paths="file"))  # E: revealed type: LazyFrame[a: Int64, file: String]


def concat() -> None:
    a = pl.DataFrame({"k": [1], "v": [1]})
    b = pl.DataFrame({"k": [2], "v": [2.5]})
    reveal_type(pl.concat([a, a]))  # E: revealed type: DataFrame[k: Int64, v: Int64]
    reveal_type(pl.concat([a, b]))  # E: revealed type: DataFrame
    reveal_type(pl.concat([a, b], how="vertical_relaxed"))  # E: revealed type: DataFrame[k: Int64, v: Float64]


class Columns:
    a: pl.Int64
    b: pl.String


class Counts(TypedDict):
    a: list[int]


# Forms the rules read beside the plain ones, and forms they give up on.
def more_forms(d: Counts, p: pd.DataFrame, how: str, strict: bool, **k: Any) -> None:
    reveal_type(pl.DataFrame({"a": [1]}, **k))  # E: revealed type: DataFrame
    reveal_type(pl.DataFrame({"a": [1]}, strict=strict))  # E: revealed type: DataFrame
    reveal_type(pd.DataFrame({"a": [1]}, columns=["a", "a"]))  # E: revealed type: DataFrame
    reveal_type(pl.DataFrame({"a": [1]}, schema_overrides={"a": pl.Int8, "a": pl.Int16}))  # E: revealed type: DataFrame[a: Int16]
    reveal_type(pl.DataFrame(None, {"a": pl.Int64}))  # E: revealed type: DataFrame[a: Int64]
    reveal_type(pl.DataFrame({"a": [1], "b": ["x"]}, Columns))  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(pl.DataFrame([{"a": 1}], {"a": pl.Int64}))  # E: revealed type: DataFrame
    reveal_type(pl.DataFrame([{"a": 1}], schema_overrides={"a": pl.Float64}))  # E: revealed type: DataFrame[a: Float64]
    reveal_type(pl.DataFrame(d, schema_overrides={"a": pl.Int8}))  # E: revealed type: DataFrame[a: Int8]
    reveal_type(pl.DataFrame(d, {"a": pl.Int8}))  # E: revealed type: DataFrame
    reveal_type(pd.DataFrame(d))  # E: revealed type: DataFrame
    f = pl.DataFrame({"k": [1]})
    reveal_type(pl.concat((f, f)))  # E: revealed type: DataFrame[k: Int64]
    reveal_type(pl.concat([f, f], how="diagonal"))  # E: revealed type: DataFrame
    reveal_type(pl.concat([f, f], how=how))  # E: revealed type: DataFrame
    reveal_type(pl.concat([f, p]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv(source="f", schema={"a": pl.Int64}))  # E: revealed type: DataFrame[a: Int64]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, columns=None))  # E: revealed type: DataFrame[a: Int64]
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64, "b": pl.Int8}, columns=["a"], schema_overrides=[pl.Int8]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, schema_overrides=[pl.Int8, pl.Int8]))  # E: revealed type: DataFrame
    reveal_type(pl.read_csv("f", schema={"a": pl.Int64}, columns=["z"]))  # E: revealed type: DataFrame
    reveal_type(pl.scan_csv("f", schema={"a": pl.Int64}, with_column_names=how))  # E: revealed type: LazyFrame
    reveal_type(pl.scan_csv("f", schema={"a": pl.Int64}, include_file_paths="a"))  # E: revealed type: LazyFrame
    reveal_type(pl.scan_csv("f", schema={"a": pl.Int64}, row_index_name="i", new_columns=["x", "y"]))  # E: revealed type: LazyFrame[x: UInt32, y: Int64]
    reveal_type(pl.Series(values=[1], name="s"))  # E: revealed type: Series[Int64]
    reveal_type(pl.Series("s", [1], dtype=pl.Int8))  # E: revealed type: Series[Int8]
    reveal_type(pl.Series("s", dtype=pl.Int8))  # E: revealed type: Series[Int8]
    reveal_type(pl.Series(1, [1]))  # E: revealed type: Series
    reveal_type(pl.Series("s", (1, 2)))  # E: revealed type: Series[Int64]
    reveal_type(pl.Series("s", [1, "x"]))  # E: revealed type: Series
    reveal_type(pl.Series("s", [1, 2.5], strict=False))  # E: revealed type: Series[Float64]
    reveal_type(pl.Series("s", []))  # E: revealed type: Series[Unknown]
