from typing_extensions import deprecated


@deprecated("Use new_function instead")
def old_function() -> int: ...


def new_function() -> int: ...


@deprecated("Use NewThing instead")
class OldThing: ...


class NewThing: ...
