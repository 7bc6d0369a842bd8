import polars as pl

df = pl.DataFrame({"a": [1]})
df.insert_column(0, pl.Series("b", [1, 2]))
df.insert_column(1, pl.Series(name="c", values=[1]))
df.insert_column(i, s)
df.insert_column(0, pl.Series(col_name, [1]))
df.insert_column(99999999999999999999, pl.Series("d", []))
df.hstack([s])
df.hstack([s], in_place=False)
df.hstack([s], in_place=flag)
df.replace_column(0, s)
df.with_columns(s)
print(df)
