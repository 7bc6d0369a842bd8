from typing import Any

class DataFrame:
    def select(self, *exprs: Any, **named: Any) -> DataFrame: ...
