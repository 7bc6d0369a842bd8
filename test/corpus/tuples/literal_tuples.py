# Tuple displays keep each element's type through concatenation, repetition, indexing and
# slicing with literal bounds; an index outside the tuple is reported.
from typing import reveal_type

reveal_type((1, "a"))  # E: revealed type: tuple[Literal[1], Literal['a']]
reveal_type(())  # E: revealed type: tuple[()]
reveal_type((1, 2) + (3,))  # E: revealed type: tuple[Literal[1], Literal[2], Literal[3]]
reveal_type((1, "a") * 2)  # E: revealed type: tuple[Literal[1], Literal['a'], Literal[1], Literal['a']]
reveal_type((1, "a") * 0)  # E: revealed type: tuple[()]

t = (1, "a", 2.0)
reveal_type(t[-1])  # E: revealed type: float
reveal_type(t[True])  # E: revealed type: Literal['a']
reveal_type(t[1:])  # E: revealed type: tuple[Literal['a'], float]
reveal_type(t[:-1])  # E: revealed type: tuple[Literal[1], Literal['a']]
reveal_type(t[2:1])  # E: revealed type: tuple[()]
reveal_type(t[::-1])  # E: revealed type: tuple[float, Literal['a'], Literal[1]]
t[3]  # E: Index 3 out of range for tuple with 3 elements
t[-4]  # E: Index -4 out of range for tuple with 3 elements

nested = (1, (2, 3))
reveal_type(nested[1][0])  # E: revealed type: Literal[2]
