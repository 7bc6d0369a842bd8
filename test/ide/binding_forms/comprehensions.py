# A comprehension's target is its own definition, in the comprehension's scope; a lambda's
# parameters are the lambda's.
def names(items: list[str], y: int) -> list[str]:
    out = [y.strip() for y in items if y]
#          ^ def: main.py:4:26
#          ^ refs: main.py:4:12, main.py:4:26, main.py:4:40
#          ^ rename: item => main.py:4:12, main.py:4:26, main.py:4:40
#          ^ hover: (variable) y: str
#                        ^ def: main.py:4:26
#                                      ^ def: main.py:4:26
    pairs = {k: v for k, v in enumerate(out)}
#               ^ def: main.py:11:26
#               ^ rename: value => main.py:11:17, main.py:11:26
    grid = [[c for c in row] for row in [out]]
#                       ^ def: main.py:14:34
    key = lambda s: s.lower()
#                   ^ def: main.py:16:18
#                   ^ refs: main.py:16:18, main.py:16:21
#                   ^ rename: t => main.py:16:18, main.py:16:21
#                   ^ hover: (parameter) s: Unknown
    adder = lambda a, b=y: a + b
#                              ^ def: main.py:21:23
    return sorted(out, key=key) + [str(y), str(pairs), str(grid), str(adder(1))]
#                                      ^ def: main.py:3:29
#                                      ^ refs: main.py:3:29, main.py:21:25, main.py:23:40
#                                      ^ rename: z => main.py:3:29, main.py:21:25, main.py:23:40
#                                      ^ rename: out => refused: already defined
