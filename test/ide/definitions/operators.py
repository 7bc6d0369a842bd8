# Operators lead to the special method they call on their receiver's type; a position that
# touches the end of a name is that name.
class V:
    def __add__(self, o: "V") -> "V": return self
    def __iadd__(self, o: "V") -> "V": return self
    def __lt__(self, o: "V") -> bool: return True
    def __contains__(self, o: object) -> bool: return True
    def __getitem__(self, k: int) -> int: return 1
    def __setitem__(self, k: int, v: int) -> None: ...
    def __delitem__(self, k: int) -> None: ...
    def __iter__(self): return iter([1])
    def __neg__(self) -> "V": return self
a = V()
b = V()
c = V()
x = a + b
#    ^ def: main.py:13:1
#     ^ def: main.py:4:9
x = a + b
#      ^ def: main.py:4:9
a += b
#  ^ def: main.py:5:9
y = a < b < c
#          ^ def: main.py:6:9
z = 1 in a
#     ^ def: main.py:7:9
z = 1 not in a
#      ^ def: main.py:7:9
a[1] = 2
# ^ def: main.py:9:9
del a[1]
#     ^ def: main.py:10:9
for q in a: pass
#      ^ def: main.py:11:9
r = [w for w in a]
#              ^ def: main.py:11:9
s = -a
#   ^ def: main.py:12:9
t = a is None
#      ^ def: none
