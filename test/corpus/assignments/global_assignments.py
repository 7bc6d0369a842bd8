# A function that declares a name `global` and assigns it defines that module-level name: reads
# elsewhere in the module (in other functions, methods or at module level) see the merge of
# those assignments, whether they come before or after the function. The declaration itself
# still reports that the module does not define the name.
from typing import reveal_type


def read_before() -> None:
    reveal_type(SETTINGS)  # E: revealed type: dict[str, int] | None


def configure() -> None:
    global SETTINGS  # E: Could not find name `SETTINGS`
    SETTINGS = {"level": 1}


def reset() -> None:
    global SETTINGS  # E: Could not find name `SETTINGS`
    SETTINGS = None


class Registry:
    def register(self) -> None:
        global handlers  # E: Could not find name `handlers`
        handlers = [Registry()]


def lookup() -> list[Registry]:
    return handlers


reveal_type(SETTINGS)  # E: revealed type: dict[str, int] | None
reveal_type(lookup())  # E: revealed type: list[Registry]


# A declaration that no assignment follows defines nothing.
def peek() -> None:
    global missing  # E: Could not find name `missing`
    print(missing)


print(missing)  # E: Could not find name `missing`
