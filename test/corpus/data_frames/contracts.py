# A complete frame contract fixes the columns and their order; a partial one only asks for
# the columns it names, in any order.
from typing import reveal_type

import polars as pl


class Schema:
    a: pl.Int64
    b: pl.String


def complete(df: pl.DataFrame[Schema]) -> None: ...


def partial(df: pl.DataFrame[Schema, ...]) -> None: ...


def column_order() -> None:
    complete(pl.DataFrame({"a": [1], "b": ["x"]}))  # !E: is not assignable
    complete(pl.DataFrame({"b": ["x"], "a": [1]}))  # E: is not assignable to parameter
    partial(pl.DataFrame({"b": ["x"], "a": [1]}))  # !E: is not assignable
    partial(pl.DataFrame({"c": [1.5], "a": [1], "b": ["x"]}))  # !E: is not assignable
    partial(pl.DataFrame({"a": [1]}))  # E: is not assignable to parameter


# A list of column names selects from the contract: a complete one reports names it lacks, a
# partial one may hold any further column.
def selections(full: pl.DataFrame[Schema], part: pl.DataFrame[Schema, ...], lazy: pl.LazyFrame[Schema]) -> None:
    # E: Column `x` is not in the DataFrame schema
    reveal_type(full[["x"]])  # E: revealed type: DataFrame[]
    reveal_type(part[["x"]])  # E: revealed type: DataFrame[...]
    reveal_type(part[["b", "a"]])  # E: revealed type: DataFrame[b: String, a: Int64, ...]
    reveal_type(lazy)  # E: revealed type: LazyFrame[a: Int64, b: String]
