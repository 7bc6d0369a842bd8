# A handler of a failed import binds the names its `try` body imports as fallbacks: giving
# `TYPE_CHECKING` a value there does not reassign the final name `typing` exports. Outside
# such a handler it does.
try:
    from typing import TYPE_CHECKING
    import json
except ImportError:
    TYPE_CHECKING = False

try:
    from typing import TYPE_CHECKING as checking
    import json
except ValueError:
    checking = False  # E: Cannot assign to `checking` because it is imported as final

from typing import TYPE_CHECKING as plain

plain = False  # E: Cannot assign to `plain` because it is imported as final
