# A class argument of type `Never` (the element of an empty tuple or of `list(()) + [x]` with
# an unknown `x`, or a value narrowed away) names no class: it is not reported as something
# other than a class object.
import sys
from typing import Never, reveal_type


def pick(elem, nothing: Never) -> None:
    for t in list(()) + [elem]:
        reveal_type(t)  # E: revealed type: Never
        if isinstance(t, type) and issubclass(int, t):
            pass
    isinstance(elem, tuple())
    isinstance(elem, nothing)
    optional = (int,) if sys.argv else tuple()
    isinstance(elem, optional)
    isinstance(elem, 1)  # E: Expected class object, got `Literal[1]`
