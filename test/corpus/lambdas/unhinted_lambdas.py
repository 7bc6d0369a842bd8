# A lambda's return type follows from its parameters; a default gives a parameter its type, and
# a hint types the parameters. (Without either a parameter is unknown, which is reported when
# that check is on, see opt_in_checks/.)
from typing import reveal_type

reveal_type(lambda x=1: x)  # E: revealed type: (x: int = ...) -> int
reveal_type(lambda: 1)  # E: revealed type: () -> Literal[1]
