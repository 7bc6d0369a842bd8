import sys

def f() -> int:
    return 1
    print("never")

if sys.version_info < (3, 0):
    old = True
else:
    old = False

while True:
    pass
after = 1
