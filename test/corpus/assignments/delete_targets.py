# `del` takes names, attributes and items, alone or in a tuple or list; anything else is
# reported once, at the target that cannot be deleted.


def make() -> int:
    return 1


def remove(items: dict[str, int], name: str) -> None:
    del items[name]
    del (items,)
    del make()  # E: Invalid target for `del`
    del (name, 1)  # E: Invalid target for `del`
