# `with` targets, `except ... as` names, and a variable rebound across `try` clauses.
import json


def load(path: str) -> dict[str, int]:
    data: dict[str, int] = {}
    try:
        with open(path) as handle:
            data = json.load(handle)
#                            ^ def: main.py:8:28
#                            ^ refs: main.py:8:28, main.py:9:30
#                            ^ rename: stream => main.py:8:28, main.py:9:30
#                            ^ hover: (variable) handle: _io.TextIOWrapper
    except ValueError as error:
        print(error)
#             ^ def: main.py:14:26
#             ^ refs: main.py:14:26, main.py:15:15
#             ^ rename: problem => main.py:14:26, main.py:15:15
#             ^ hover: (variable) error: ValueError
        data = {"error": 1}
    except OSError:
        data = {}
    else:
        data["ok"] = 1
    finally:
        print(data)
    return data
#          ^ def: main.py:9:13, main.py:20:9, main.py:22:9
#          ^ refs: main.py:6:5, main.py:9:13, main.py:20:9, main.py:22:9, main.py:24:9, main.py:26:15, main.py:27:12
#          ^ rename: table => main.py:6:5, main.py:9:13, main.py:20:9, main.py:22:9, main.py:24:9, main.py:26:15, main.py:27:12
