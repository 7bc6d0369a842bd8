# Methods that change a frame's columns in place narrow the frame's name after the statement.
from typing import reveal_type

import polars as pl


def insert_named_series() -> None:
    df = pl.DataFrame({"a": [1], "b": ["x"], "c": [1.0]})
    df.insert_column(1, pl.Series("x", [1]))
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64, x: Unknown, b: String, c: Float64]


def insert_series_named_by_keyword() -> None:
    df = pl.DataFrame({"a": [1]})
    df.insert_column(0, pl.Series(name="n", values=[1]))
    reveal_type(df)  # E: revealed type: DataFrame[n: Unknown, a: Int64]


def insert_at_a_position_written_in_another_spelling() -> None:
    df = pl.DataFrame({"a": [1], "b": [1]})
    df.insert_column(0x1, pl.Series("x", [1]))
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64, x: Unknown, b: Int64]
    other = pl.DataFrame({"a": [1]})
    other.insert_column(0_0, pl.Series("x", [1]))
    reveal_type(other)  # E: revealed type: DataFrame[x: Unknown, a: Int64]


def insert_at_a_position_beyond_64_bits_makes_the_schema_partial() -> None:
    df = pl.DataFrame({"a": [1]})
    df.insert_column(99999999999999999999, pl.Series("x", [1]))
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64, ...]


def insert_unnamed_column_makes_the_schema_partial(s: pl.Series) -> None:
    df = pl.DataFrame({"a": [1]})
    df.insert_column(0, s)
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64, ...]


def replace_column_forgets_the_schema(s: pl.Series) -> None:
    df = pl.DataFrame({"a": [1]})
    df.replace_column(0, s)
    reveal_type(df)  # E: revealed type: DataFrame


def hstack_in_place_makes_the_schema_partial(s: pl.Series) -> None:
    df = pl.DataFrame({"a": [1]})
    df.hstack([s], in_place=True)
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64, ...]


def hstack_returning_a_new_frame_keeps_the_schema(s: pl.Series) -> None:
    df = pl.DataFrame({"a": [1]})
    df.hstack([s])
    df.hstack([s], in_place=False)
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64]


def hstack_in_place_by_a_flag_makes_the_schema_partial(s: pl.Series, flag: bool) -> None:
    df = pl.DataFrame({"a": [1]})
    df.hstack([s], in_place=flag)
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64, ...]


def insert_whose_name_or_position_is_not_written_makes_the_schema_partial(
    i: int, name: str
) -> None:
    by_name = pl.DataFrame({"a": [1]})
    by_name.insert_column(0, pl.Series(name, [1]))
    reveal_type(by_name)  # E: revealed type: DataFrame[a: Int64, ...]
    by_position = pl.DataFrame({"a": [1]})
    by_position.insert_column(i, pl.Series("x", [1]))
    reveal_type(by_position)  # E: revealed type: DataFrame[a: Int64, ...]
    by_keywords = pl.DataFrame({"a": [1]})
    by_keywords.insert_column(index=0, column=pl.Series("x", [1]))
    reveal_type(by_keywords)  # E: revealed type: DataFrame[a: Int64, ...]


def other_methods_leave_the_schema_alone() -> None:
    df = pl.DataFrame({"a": [1]})
    df.with_columns(pl.lit(1).alias("b"))
    reveal_type(df)  # E: revealed type: DataFrame[a: Int64]
