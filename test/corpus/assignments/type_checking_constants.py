# A module's own `TYPE_CHECKING` (or `TYPE_CHECKING_WITH_TORVANE`) constant must be a `bool`:
# the checker reads it as always true, which only a boolean can be.
TYPE_CHECKING = 1  # E: `TYPE_CHECKING` must have type `bool` (e.g. `TYPE_CHECKING = False`), got `Literal[1]`
TYPE_CHECKING_WITH_TORVANE = "yes"  # E: `TYPE_CHECKING_WITH_TORVANE` must have type `bool`
OTHER_FLAG = 1


def local() -> None:
    # Only the module-level names count.
    TYPE_CHECKING = 1


class Settings:
    TYPE_CHECKING = 1

# A stub is not held to it: it does not run.
# --- stubbed.pyi
TYPE_CHECKING = 1
