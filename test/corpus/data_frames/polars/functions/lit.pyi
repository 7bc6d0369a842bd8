from typing import Any

from polars.expr.expr import Expr

def lit(value: Any, dtype: Any = None) -> Expr: ...
