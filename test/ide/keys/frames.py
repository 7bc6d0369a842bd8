# search-path: ../../corpus/data_frames
import pandas as pd
import polars as pl

df = pl.DataFrame({"b": [1], "a": ["x"]})
df.select("")
#          ^ complete: a, b
df.filter(x="")
#            ^ !complete: a
df.filter(pl.col(""))
#                 ^ complete: a, b
df.filter(pl.lit(""))
#                 ^ !complete: a
df.group_by("").agg("")
#                    ^ complete: a, b
df.group_by("", maintain_order="")
#                               ^ !complete: a
pdf = pd.DataFrame({"c": [1]})
pdf.select("")
#           ^ !complete: c
pdf.drop(labels="", axis=1)
#                ^ complete: c
pdf.drop(labels="", axis=0)
#                ^ !complete: c
df.select(pl.col.)
#                ^ complete: a, b
