from typing import Any

class GroupBy:
    def agg(self, *aggs: Any, **named_aggs: Any) -> Any: ...
