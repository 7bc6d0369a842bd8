# Narwhals frames keep only the dtypes that every backend agrees on; the others become
# Unknown.
from typing import reveal_type

import narwhals as nw


class Schema:
    a: nw.Int64
    f: nw.Float32
    s: nw.String


def project(df: nw.DataFrame[Schema]) -> None:
    reveal_type(df.select(n=nw.lit(5), big=nw.lit(3000000000)))  # E: revealed type: DataFrame[n: Unknown, big: Int64]
    reveal_type(df.select(t=nw.col("a").sum(), m=nw.col("f").mean()))  # E: revealed type: DataFrame[t: Unknown, m: Unknown]
    reveal_type(df.select(nw.col("a") + 1, k=nw.len()))  # E: revealed type: DataFrame[a: Int64, k: Unknown]
    reveal_type(df.select("s", "f"))  # E: revealed type: DataFrame[s: String, f: Float32]
    df.select("zz")  # E: Column `zz` is not in the DataFrame schema
