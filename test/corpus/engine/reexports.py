# A name re-exported through another module keeps its type.
from typing import reveal_type

from engine.reexported import answer as again

reveal_type(again())  # E: revealed type: int
