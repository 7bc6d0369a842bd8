# --- shapes.py
def area(x: int) -> int:
    return x * x
measure = area
Kind = int
count = 1
# --- main.py
# A variable of another module is classified by what it holds, as a local one is.
from shapes import measure, Kind, count
#                  ^ token: function
#                           ^ token: class
#                                 ^ token: variable
print(measure(1), Kind, count)
#     ^ token: function
#                 ^ token: class
#                       ^ token: variable
