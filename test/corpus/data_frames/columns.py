# Column access on frames with a known schema: single columns as typed series, lists of
# columns as sub-frames, and unknown names reported.
from typing import reveal_type

import pandas as pd
import polars as pl


def subscripts() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"]})
    reveal_type(df["a"])  # E: revealed type: Series[Int64]
    reveal_type(df[["b", "a"]])  # E: revealed type: DataFrame[b: String, a: Int64]
    df["zz"]  # E: Column `zz` is not in the DataFrame schema
    df[["x"]]  # E: Column `x` is not in the DataFrame schema
    df[["a", "a"]]  # E: Operation produces duplicate column `a`
    reveal_type(df[[]])  # E: revealed type: DataFrame[a: Int64, b: String]


def pandas_columns() -> None:
    pdf = pd.DataFrame({"a": [1]})
    pdf["zz"]  # !E: Column


def selection() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"]})
    reveal_type(df.select("a", pl.col("b"), n=pl.len()))  # E: revealed type: DataFrame[a: Int64, b: String, n: UInt32]
    reveal_type(df.select(["a", "b"]))  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(df.select("*"))  # E: revealed type: DataFrame[a: Int64, b: String]
    # E: Column `zz` is not in the DataFrame schema
    reveal_type(df.select("a", "zz"))  # E: revealed type: DataFrame[a: Int64]
    # E: Column `zz` is not in the DataFrame schema
    reveal_type(df.select(x="zz"))  # E: revealed type: DataFrame[x: Unknown]
    df.select("a", pl.col("a"))  # E: Operation produces duplicate column `a`
    reveal_type(df.select(pl.col("a", "b")))  # E: revealed type: DataFrame
    reveal_type(df.select(pl.col("a") + 1, y=2.5))  # E: revealed type: DataFrame[a: Int64, y: Float64]
    reveal_type(df.select(pl.col("a").sum().alias("s"), m=pl.col("a").mean()))  # E: revealed type: DataFrame[s: Int64, m: Float64]
    reveal_type(df.select(pl.col.a > 2))  # E: revealed type: DataFrame[a: Boolean]
    reveal_type(df.select(pl.col("a").cast(pl.Float32)))  # E: revealed type: DataFrame[a: Float32]
    reveal_type(df.select(pl.when(pl.col("a") > 0).then(pl.col("b")).otherwise(pl.lit("z"))))  # E: revealed type: DataFrame


def with_columns() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"]})
    reveal_type(df.with_columns(b=pl.col("a") * 2, c=pl.lit(True)))  # E: revealed type: DataFrame[a: Int64, b: Int64, c: Boolean]
    # E: Column `zz` is not in the DataFrame schema
    reveal_type(df.with_columns(pl.col("zz")))  # E: revealed type: DataFrame[a: Int64, b: String, zz: Unknown]


def drop_rename() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"], "c": [1.0]})
    # E: Column `zz` is not in the DataFrame schema
    reveal_type(df.drop("b", ["zz"]))  # E: revealed type: DataFrame[a: Int64, c: Float64]
    reveal_type(df.drop("b"))  # E: revealed type: DataFrame[a: Int64, c: Float64]
    reveal_type(df.drop("b", strict=False))  # E: revealed type: DataFrame
    reveal_type(df.rename({"a": "x", "a": "y"}))  # E: revealed type: DataFrame[y: Int64, b: String, c: Float64]
    reveal_type(df.rename({"a": "b"}))  # E: revealed type: DataFrame


def filter_sort() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"]})
    # E: Column `zz` is not in the DataFrame schema
    reveal_type(df.filter(pl.col("a") > 1, zz=1))  # E: revealed type: DataFrame[a: Int64, b: String]
    df.sort("a", "zz")  # E: Column `zz` is not in the DataFrame schema
    df.sort("zz", by="a")  # !E: Column
    df.unique(subset=["zz"])  # E: Column `zz` is not in the DataFrame schema
    reveal_type(df.head(2))  # E: revealed type: DataFrame[a: Int64, b: String]


def series_of_frames() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"]})
    reveal_type(df.get_column("b"))  # E: revealed type: Series[String]
    reveal_type(df.to_series(-1))  # E: revealed type: Series[String]
    df.to_series(5)  # E: Index 5 is out of bounds for a DataFrame with 2 columns


class Schema:
    a: pl.Int64
    b: pl.String


class NotASchema:
    a: int


def contracts(full: pl.DataFrame[Schema], part: pl.DataFrame[Schema, ...], plain: pl.DataFrame[NotASchema]) -> None:  # E: Expected 0 type arguments
    reveal_type(full)  # E: revealed type: DataFrame[a: Int64, b: String]
    reveal_type(part)  # E: revealed type: DataFrame[a: Int64, b: String, ...]
    reveal_type(full["a"])  # E: revealed type: Series[Int64]
    part["zz"]  # !E: Column


def needs_contract(df: pl.DataFrame[Schema]) -> None: ...


def passes_contract() -> None:
    needs_contract(pl.DataFrame({"a": [1], "b": ["x"]}))
    needs_contract(pl.DataFrame({"a": [1]}))  # E: is not assignable to parameter
