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
df.filter(x=pl.col(""))
#                   ^ complete: a, b
pdf.drop(labels="", axis="columns")
#                ^ complete: c
df.select(**{"k": ""})
#                  ^ complete: a, b
df.group_by("").agg(**{"k": ""})
#                            ^ complete: a, b
df.select(**{"k": "", "k": 1})
#                  ^ complete: a, b
df.group_by("").agg(**{"k": "", "k": 1})
#                            ^ !complete: a
df.group_by("").agg(**{1: ""})
#                         ^ !complete: a
df.select(**{1: ""})
#               ^ complete: a, b
import random

other = pl.DataFrame({"b": [1], "c": [2]})
either = df if random.random() else other
either.select("")
#              ^ complete: b
#              ^ !complete: a, c
maybe = df if random.random() else None
maybe.select("")
#             ^ !complete: a, b
odd = pl.DataFrame({"x y": [1], "class": [2], "ok": [3]})
odd.select(pl.col.)
#                 ^ complete: ok
#                 ^ !complete: x y, class
df.drop("")
#        ^ complete: a, b
df.drop(columns="")
#                ^ !complete: a
df.sort(by="")
#           ^ complete: a, b
df.sort(descending="")
#                   ^ !complete: a
df.with_columns(z="")
#                  ^ complete: a, b
df.group_by(by="")
#              ^ complete: a, b
pdf.groupby(by="")
#              ^ complete: c
pdf.groupby(level="")
#                 ^ !complete: c
pdf.filter(items="")
#                 ^ complete: c
pdf.drop(columns="")
#                 ^ complete: c
pdf.drop("")
#         ^ complete: c
pdf.drop(index="")
#               ^ !complete: c
pdf.drop(labels="", **{"axis": 1})
#                ^ complete: c
options = {"errors": "ignore"}
pdf.drop(labels="", axis=1, **options)
#                ^ !complete: c
df.select(**dict(k=""))
#                  ^ complete: a, b
df.drop(**dict(columns=""))
#                       ^ !complete: a
pdf.drop(**dict(labels=""), axis="columns")
#                      ^ complete: c
pdf.drop(labels="", axis=1, **{1: 2})
#                ^ !complete: c
df.filter(**{"x": pl.col("")})
#                         ^ complete: a, b
df.filter(**{"x": ""})
#                  ^ !complete: a
df.group_by("").agg(**dict(k="", k2=1))
#                            ^ complete: a, b
