from typing import NewType

# A NewType shows the constructor it makes, with no annotation to insert.
UserId = NewType("UserId", int)
#     ^ hint: : (_x: int) -> UserId
#     ^ edit: none
Alias = UserId
#    ^ hint: : (_x: int) -> UserId
user = UserId(5)
#   ^ hint: none
