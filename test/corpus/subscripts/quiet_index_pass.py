# An index is inferred once quietly, to choose how the subscript reads, and again for the
# errors it reports: what the second reading reports is in full, as for any other expression.
from typing_extensions import deprecated


@deprecated("Use new_index instead")
def old_index() -> int:
    return 0


t = (1, "a", 2.0)
t[old_index()]  # E: `old_index` is deprecated
