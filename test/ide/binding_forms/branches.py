# A local bound in several branches is one variable: its references are every binding and
# every read, whichever binding reaches each read, and a read after a merge leads to each
# binding that reaches it.
def clamp(x: int, lo: int | None = None, hi: int | None = None) -> int:
    m = x
#   ^ refs: main.py:5:5, main.py:9:9, main.py:9:17, main.py:12:9, main.py:12:17, main.py:13:12
#   ^ rename: bound => main.py:5:5, main.py:9:9, main.py:9:17, main.py:12:9, main.py:12:17, main.py:13:12
    if lo is not None:
        m = max(m, lo)
#               ^ def: main.py:5:5
    if hi is not None:
        m = min(m, hi)
    return m
#          ^ def: main.py:5:5, main.py:9:9, main.py:12:9
#          ^ refs: main.py:5:5, main.py:9:9, main.py:9:17, main.py:12:9, main.py:12:17, main.py:13:12
#          ^ rename: bound => main.py:5:5, main.py:9:9, main.py:9:17, main.py:12:9, main.py:12:17, main.py:13:12
#          ^ hover: (variable) m: int
#          ^ rename: x => refused: already defined
#          ^ rename: hi => refused: `hi`


def pick(flag: bool) -> str:
    if flag:
        label = "yes"
    elif flag is None:
        label = "unknown"
    else:
        label = "no"
    return label
#          ^ def: main.py:24:9, main.py:26:9, main.py:28:9
#          ^ hover: (variable) label: Literal[
#          ^ rename: 1abel => refused: not a valid identifier
#          ^ rename: class => refused: not a valid identifier
#          ^ rename: text => main.py:24:9, main.py:26:9, main.py:28:9, main.py:29:12
