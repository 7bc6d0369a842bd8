from typing import Any

from polars.expr.expr import Expr

def when(*predicates: Any) -> Expr: ...
