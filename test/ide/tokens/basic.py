import typing

MAX_SIZE = 10
print(MAX_SIZE)
#     ^ token: variable readonly


def scale(self, factor: int) -> int:
#         ^ token: parameter selfParameter
#               ^ token: parameter
    return factor * 2
#          ^ token: parameter
#                 ^ token: operator
#                   ^ token: number


class Shape:
#     ^ token: class
    def area(self) -> int:
#       ^ token: method
        return 0


text = "a\tb"
#      ^ token: string
#        ^ token: string escapeSequence
x: typing.List[int] = []
#  ^ token: namespace defaultLibrary
