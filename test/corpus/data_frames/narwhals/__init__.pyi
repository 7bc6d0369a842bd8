from narwhals.dataframe import DataFrame as DataFrame
from narwhals.dtypes import Float32 as Float32, Int64 as Int64, String as String
from narwhals.expr import Expr as Expr
from narwhals.functions import col as col, len_ as len, lit as lit
