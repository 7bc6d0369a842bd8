from enum import Enum, IntEnum
from typing import Final

NAME_A: Final = "A"
NAME_B: Final = "B"

Commas = Enum("Commas", "A, B ,C")
Spaces = Enum("Spaces", "A B\tC")
Args = Enum("Args", "A", "B")
BadArg = Enum("BadArg", "A", 1)
Pairs = Enum("Pairs", [("A", 1), ("B", 2)])
Mapping = Enum("Mapping", {"A": 1, "B": 2, **extra, 3: 4})
Names = Enum("Names", [NAME_A, NAME_B])
Mixed = Enum("Mixed", ["A", NAME_B])
Empty = Enum("Empty", [], "junk")
Missing = Enum("Missing")
E = Enum("F", "A")
Started = IntEnum("Started", "A", start=1)
Dup = Enum("Dup", "A A")
Invalid = Enum("Invalid", "ok not-ok class match type")
Blank = Enum("Blank", "A,,B")
print(Commas.A, E)
