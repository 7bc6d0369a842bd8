# Reads through a module object: the global variable read, the function held as a value.
import globals
import imported_globals_helper
import imported_globals_helper as h


def reads() -> int:
    print(globals.count, h.LIMIT)
    f = imported_globals_helper.helper
    imported_globals_helper.helper()
    print(globals.T, globals.bm)
    return imported_globals_helper.LIMIT
