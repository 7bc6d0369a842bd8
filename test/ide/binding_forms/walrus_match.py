# Assignment expressions (which bind in the function even inside a comprehension) and the
# names a `match` statement binds.
def scan(lines: list[str]) -> int:
    if (n := len(lines)) > 3:
        return n
#              ^ def: main.py:4:9
#              ^ refs: main.py:4:9, main.py:5:16, main.py:15:12
#              ^ rename: size => main.py:4:9, main.py:5:16, main.py:15:12
#              ^ hover: (variable) n: int
    if any((last := line).endswith("!") for line in lines):
        print(last)
#             ^ def: main.py:10:13
#             ^ refs: main.py:10:13, main.py:11:15
#             ^ rename: final => main.py:10:13, main.py:11:15
    return n


def describe(value: object) -> str:
    match value:
        case [first, *others]:
            return f"{first} and {len(others)} more"
#                                     ^ def: main.py:20:23
#                                     ^ refs: main.py:20:23, main.py:21:39
#                                     ^ rename: tail => main.py:20:23, main.py:21:39
#                                     ^ hover: (variable) others: list[
        case {"name": str() as name, **extra}:
            return name + str(extra)
#                  ^ def: main.py:26:32
#                  ^ refs: main.py:26:32, main.py:27:20
#                  ^ rename: label => main.py:26:32, main.py:27:20
#                  ^ hover: (variable) name: str
#                              ^ def: main.py:26:40
        case int(real=part) | float(real=part):
            return str(part)
#                      ^ def: main.py:33:23, main.py:33:42
#                      ^ refs: main.py:33:23, main.py:33:42, main.py:34:24
#                      ^ rename: piece => main.py:33:23, main.py:33:42, main.py:34:24
        case _:
            return "?"
