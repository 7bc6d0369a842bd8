# An imported name has the type its module declares for it, not the type of the value the
# module happened to assign.
from typing import reveal_type

from assignments.declared_names import LIMIT, MAXIMUM, count, label, maybe, ratio

reveal_type(count)  # E: revealed type: int
reveal_type(ratio)  # E: revealed type: float
reveal_type(label)  # E: revealed type: str
reveal_type(maybe)  # E: revealed type: int | None
reveal_type(MAXIMUM)  # E: revealed type: int
reveal_type(LIMIT)  # E: revealed type: Literal[10]
