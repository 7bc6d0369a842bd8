def handle() -> None:
    try:
        pass
    except* ValueError:
        pass


class Handled:
    def __getitem__(self, i: int) -> type[ValueError]: ...


HANDLED = Handled()


# The handler's type is a subscript: its read and the group's split share one key, and
# their callees are joined in one entry.
def handle_subscript() -> None:
    try:
        pass
    except* HANDLED[0]:
        pass
