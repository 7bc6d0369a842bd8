from polars.dataframe.frame import DataFrame as DataFrame
from polars.datatypes.classes import (
    Array as Array,
    Binary as Binary,
    Boolean as Boolean,
    DataType as DataType,
    Date as Date,
    Datetime as Datetime,
    Float32 as Float32,
    Float64 as Float64,
    Int8 as Int8,
    Int16 as Int16,
    Int32 as Int32,
    Int64 as Int64,
    List as List,
    Null as Null,
    String as String,
    Struct as Struct,
    UInt8 as UInt8,
    UInt16 as UInt16,
    UInt32 as UInt32,
    UInt64 as UInt64,
    Utf8 as Utf8,
)
from polars.expr.expr import Expr as Expr
from polars.functions.col import col as col
from polars.functions.eager import concat as concat
from polars.functions.len import len as len
from polars.functions.lit import lit as lit
from polars.functions.whenthen import when as when
from polars.io.csv.functions import read_csv as read_csv, scan_csv as scan_csv
from polars.lazyframe.frame import LazyFrame as LazyFrame
from polars.schema import Schema as Schema
from polars.series.series import Series as Series
