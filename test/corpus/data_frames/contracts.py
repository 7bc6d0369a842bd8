# A complete frame contract fixes the columns and their order; a partial one only asks for
# the columns it names, in any order.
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
