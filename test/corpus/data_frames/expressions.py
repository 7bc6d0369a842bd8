# The dtype of a column expression: literals take the column's dtype when they fit it,
# reductions and operators follow the polars rules, and what cannot be told is Unknown.
from typing import reveal_type

import polars as pl


def evaluate() -> None:
    df = pl.DataFrame(schema={"a": pl.Int8, "u": pl.UInt8, "flag": pl.Boolean, "f": pl.Float32})
    reveal_type(df.select(x=pl.col("a") + 1, y=pl.col("a") + 300, z=pl.col("a") / 2))  # E: revealed type: DataFrame[x: Int8, y: Unknown, z: Float64]
    reveal_type(df.with_columns(p=pl.lit(5), q=pl.lit(5, dtype=pl.Int8), r=-pl.lit(5), s=pl.lit(-5)))  # E: revealed type: DataFrame[a: Int8, u: UInt8, flag: Boolean, f: Float32, p: Int32, q: Int8, r: Int32, s: Unknown]
    reveal_type(df.select(n=~pl.col("flag"), m=-pl.col("u"), k=2 ** pl.col("f")))  # E: revealed type: DataFrame[n: Boolean, m: Unknown, k: Float32]
    reveal_type(df.select(b=pl.col("flag").sum(), c=pl.col("u").count(), d=pl.col("a").max()))  # E: revealed type: DataFrame[b: UInt32, c: UInt32, d: Int8]
