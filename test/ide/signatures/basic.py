def area(width: int, height: int) -> int:
    return width * height


area(1, 2)
#       ^ sig: def area(width: int, height: int) -> int: ... @1
area(height=2, width=1)
#     ^ sig: def area(width: int, height: int) -> int: ... @1
