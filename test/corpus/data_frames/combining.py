# Frame methods that combine, retype and aggregate columns.
from typing import reveal_type

import polars as pl


def joins() -> None:
    a = pl.DataFrame({"k": [1], "x": [1]})
    b = pl.DataFrame({"k": [2], "x": ["s"]})
    reveal_type(a.join(b, on="k"))  # E: revealed type: DataFrame[k: Int64, x: Int64, x_right: String]
    reveal_type(a.join(b, on="k", coalesce=False))  # E: revealed type: DataFrame[k: Int64, x: Int64, k_right: Int64, x_right: String]
    reveal_type(a.join(b, on="k", how="right"))  # E: revealed type: DataFrame[x: Int64, k: Int64, x_right: String]
    reveal_type(a.join(b, on="k", how="semi"))  # E: revealed type: DataFrame[k: Int64, x: Int64]
    reveal_type(a.join(b, on="k", suffix="_r"))  # E: revealed type: DataFrame
    a.join(b, on="zz")  # E: Column `zz` is not in the DataFrame schema
    reveal_type(a.join(b, on="x"))  # E: revealed type: DataFrame
    c = pl.DataFrame({"k": [1], "x": [1], "x_right": [1]})
    a.join(c, on="k")  # E: Operation produces duplicate column `x_right`


def casts() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"]})
    reveal_type(df.cast(pl.Int8))  # E: revealed type: DataFrame[a: Int8, b: Int8]
    reveal_type(df.cast({"a": pl.String, "a": pl.Int16}))  # E: revealed type: DataFrame[a: Int16, b: String]
    df.cast({"zz": pl.Int8})  # E: Column `zz` is not in the DataFrame schema
    reveal_type(df.cast(pl.Int8, strict=False))  # E: revealed type: DataFrame


def lazy_frames() -> None:
    df = pl.DataFrame({"a": [1]})
    lf = df.lazy()
    reveal_type(lf)  # E: revealed type: LazyFrame[a: Int64]
    reveal_type(lf.collect())  # E: revealed type: DataFrame[a: Int64]


def aggregations() -> None:
    df = pl.DataFrame({"g": ["x"], "v": [1]})
    reveal_type(df.group_by("g").agg(pl.col("v").sum(), n=pl.len()))  # E: revealed type: DataFrame[g: String, v: Int64, n: UInt32]
    reveal_type(df.group_by("g").agg("v"))  # E: revealed type: DataFrame[g: String, v: Unknown]
    reveal_type(df.group_by("g").agg(pl.col("v") + 1))  # E: revealed type: DataFrame[g: String, v: Unknown]
    reveal_type(df.group_by("g").agg(pl.col("g").first()))  # E: revealed type: Any
    df.group_by("zz").agg(pl.col("v").sum())  # E: Column `zz` is not in the DataFrame schema


def fill_nulls() -> None:
    df = pl.DataFrame(schema={"a": pl.Int8, "u": pl.UInt8, "s": pl.String})
    reveal_type(df.fill_null(300))  # E: revealed type: DataFrame[a: Int16, u: UInt16, s: String]
    reveal_type(df.fill_null(-1))  # E: revealed type: DataFrame[a: Int8, u: Int16, s: String]
    reveal_type(df.fill_null(strategy="forward"))  # E: revealed type: DataFrame[a: Int8, u: UInt8, s: String]


def stacking() -> None:
    a = pl.DataFrame({"k": [1]})
    b = pl.DataFrame({"v": ["x"]})
    reveal_type(a.hstack(b))  # E: revealed type: DataFrame[k: Int64, v: String]
    reveal_type(a.vstack(a))  # E: revealed type: DataFrame[k: Int64]
    reveal_type(a.insert_column(0, pl.Series("n", [1])))  # E: revealed type: DataFrame[n: Unknown, k: Int64]
