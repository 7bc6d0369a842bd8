def area(width: int, height: int) -> int:
    return width * height


# A call still being typed, without its closing parenthesis: at the end of its arguments and
# after the blanks that follow them.
area(1,
#      ^ sig: def area(width: int, height: int) -> int: ... @1
area(1, 
#       ^ sig: def area(width: int, height: int) -> int: ... @1
