# Literal values offered for an expected type are labelled and inserted as they are written.
from typing import Literal, TypedDict


def take(x: Literal[1, -2, True, "a'b", b"x"]) -> None: ...


take()
#    ^ complete: 1, -2, True, 'a\'b', b'x'
#    ^ !complete: Literal[1], Literal[-2], Literal[True]
#    ^ insert: 1 => 1
#    ^ insert: -2 => -2
#    ^ insert: True => True
#    ^ insert: 'a\'b' => 'a\'b'
#    ^ insert: b'x' => b'x'
take("")
#     ^ insert: 'a\'b' => a'b
take(x=)
#      ^ insert: -2 => -2
take(x= )
#       ^ insert: -2 => -2
#       ^ complete: mode
take(x=1)
#       ^ insert: 1 => 1


class Door:
    def set(self, state: Literal["open", "shut"]) -> None: ...


# Through the class the receiver is the first argument, so the next one takes `state`.
Door.set(Door(), )
#                ^ complete: 'open', 'shut'
Door().set()
#          ^ complete: 'open', 'shut'

mode: Literal["r", "w"] = "r"
count: Literal[0, 1] = 0
# An annotated target (this line and some below end in a blank, as the user left them).
limit: Literal[10, 20] = 
#                       ^ insert: 10 => 10
#                        ^ insert: 20 => 20
size: Literal[10, 20] = 1
#                        ^ insert: 20 => 20
flag: Literal["on", "off"] = ""
#                             ^ insert: 'off' => off
# Comparisons: the values of the other operand.
if mode == "":
#           ^ insert: 'w' => w
    pass
if mode != :
#         ^ insert: 'r' => 'r'
#          ^ insert: 'w' => 'w'
    pass
matches = mode == 
#                  ^ insert: 'w' => 'w'
if count == 1:
#           ^ insert: 0 => 0
    pass
if count < 1:
#          ^ !complete: 0


class Options(TypedDict):
    level: Literal[3, 4]
    name: Literal["a", "b"]


opts: Options = {"level": 3, "name": ""}
#                         ^ insert: 4 => 4
#                                     ^ insert: 'b' => b
match mode:
    case "":
#         ^ insert: 'w' => w
        pass
    case 1:
#        ^ complete: 'r', 'w'
        pass
# A later case is offered what the cases before it leave of the subject.
match mode:
    case "r":
        pass
    case "":
#         ^ complete: 'w'
#         ^ !complete: 'r'
        pass



# Control characters, quotes and backslashes are escaped in the label; a double quote and
# other characters are kept.
def escaped(x: Literal["a\tb'c\\d\x01e\x7f\"é"]) -> None: ...


escaped()
#       ^ complete: 'a\tb\'c\\d\x01e\x7f"é'
