# --- wide.py
label = "😀😀"; count = 1
#                  ^ def: wide.py:1:17
print(label, "😀", count)
#                  ^ def: wide.py:1:17
# --- tabs.py
def f() -> int:
	total = 1
	return total
#       ^ def: tabs.py:2:2
# --- crlf.py
# crlf
first = 1
second = first + 1
#         ^ def: crlf.py:1:1
#         ^ type: Literal[1]
print("😀", second)
#           ^ def: crlf.py:2:1
