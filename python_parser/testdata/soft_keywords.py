lazy import json
lazy from os import path
match = 1
type(x)
lazy = 2
case = match
match match:
    case case:
        pass
type type = type
