# Names imported from another module of the project have the types that module gives them,
# declared or inferred.
from typing import reveal_type

import engine.defs
from engine.defs import LIMIT, Box, answer, inferred, names

reveal_type(answer())  # E: revealed type: int
reveal_type(inferred())  # E: revealed type: Literal['text']
reveal_type(LIMIT)  # E: revealed type: int
reveal_type(names)  # E: revealed type: list[str]
reveal_type(Box(1).get())  # E: revealed type: int
reveal_type(engine.defs.answer())  # E: revealed type: int

wrong: str = answer()  # E: `int` is not assignable to variable `wrong` with type `str`
from engine.defs import not_defined_here  # E: Could not import `not_defined_here` from `engine.defs`
