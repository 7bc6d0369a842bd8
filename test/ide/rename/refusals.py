# A rename is refused, with the reason, when the new name would change what a name means.
def outer() -> int:
    value = 1
#   ^ rename: other => refused: Cannot rename `value` to `other`: the renamed `value` at main.py:9 would refer to another `other`
#   ^ rename: total => refused: `total` at main.py:9 would then refer to the renamed `value`
#   ^ rename: len => refused: `len` at main.py:10 would then refer to the renamed `value`
    def inner() -> int:
        other = 2
        return value + other + total
    return len([value, inner()])
#               ^ rename: inner => refused: `inner` is already defined in that scope
#               ^ rename: result => main.py:3:5, main.py:9:16, main.py:10:17


class Node:
    value = 0

    def get(self) -> int:
        value = self.value
#       ^ rename: get => main.py:19:9, main.py:21:16
        return value


total = 3
