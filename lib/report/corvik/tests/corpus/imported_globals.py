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
