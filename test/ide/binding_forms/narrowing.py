# A read after a narrowing leads to the bindings the narrowing started from, whatever joins
# the conditions (`and`, `or`, `not`) and however the branch ends.
def text_of(v: object, w: str | None) -> str | None:
    if not v or not isinstance(v, str):
        return None
    if w is None and v:
        w = v
    return v + w
#          ^ def: main.py:3:13
#          ^ hover: (parameter) v: str
#              ^ def: main.py:3:24, main.py:7:9
#              ^ refs: main.py:3:24, main.py:6:8, main.py:7:9, main.py:8:16
#              ^ rename: other => main.py:3:24, main.py:6:8, main.py:7:9, main.py:8:16


def strip_quotes(s: str) -> str:
    if s[0] not in "ab" or s[-1] != s[0]:
        raise ValueError(s)
    return s[1:]
#          ^ def: main.py:16:18
#          ^ refs: main.py:16:18, main.py:17:8, main.py:17:28, main.py:17:37, main.py:18:26, main.py:19:12
#          ^ rename: quoted => main.py:16:18, main.py:17:8, main.py:17:28, main.py:17:37, main.py:18:26, main.py:19:12


def size(x: int | list[int] | None) -> int:
    if x is None:
        return 0
    elif isinstance(x, int):
        return x
#              ^ def: main.py:25:10
#              ^ hover: (parameter) x: int
    return len(x)
#              ^ def: main.py:25:10
#              ^ hover: (parameter) x: list[int]
