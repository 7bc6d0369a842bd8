def area(width: int, height: int) -> int:
    return width * height


area(1, 2)
#       ^ sig: def area(width: int, height: int) -> int: ... @1
area(height=2, width=1)
#     ^ sig: def area(width: int, height: int) -> int: ... @1


def join(first: str = "", second: str = "", third: str = "") -> str:
    return first + second + third


# Between arguments, the slot is the number of commas between the arguments before the
# cursor: a comma inside an argument or a comment does not count.
join("a,b", )
#           ^ sig: def join(first: str = '', second: str = '', third: str = '') -> str: ... @1
join(area(1, 2), )
#                ^ sig: def join(first: str = '', second: str = '', third: str = '') -> str: ... @1
join("a",  # one, two
     )
#    ^ sig: def join(first: str = '', second: str = '', third: str = '') -> str: ... @1
join(second="x,y", )
#                  ^ sig: def join(first: str = '', second: str = '', third: str = '') -> str: ... @1
join()
#    ^ sig: def join(first: str = '', second: str = '', third: str = '') -> str: ... @0
