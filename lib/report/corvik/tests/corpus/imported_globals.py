from globals import T, a, bm, count
from globals import other as renamed
from imported_globals_helper import LIMIT, helper


def reads() -> int:
    print(count, renamed, a)
    print(T, bm)
    helper()
    return LIMIT


def local_import() -> int:
    from imported_globals_helper import LIMIT as inner

    return inner



# A type variable read as a class's type parameter is no global variable, though its module
# assigns it at top level.
import typing  # noqa: E402


class Box(typing.Generic[T]):
    pass
