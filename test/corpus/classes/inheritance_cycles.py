# A class may not inherit from itself, directly or through other classes.


class Loop(Loop):  # E: inheriting from `Loop` creates a cycle
    pass


class First(Second):  # E: creates a cycle
    pass


class Second(First):  # E: creates a cycle
    pass


class Fine:
    pass


class AlsoFine(Fine):
    pass
