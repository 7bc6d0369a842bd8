# A tuple's operators are the methods of its class: indexing, iterating and adding run the
# `tuple` methods, and a loop's `__next__` is that of the iterator `__iter__` gives.
def operators(t: tuple[int, str], u: tuple[int, ...]) -> None:
    t[0]
    (1, 2)[1]
    for x in t:
        pass
    for y in u:
        pass
    t + u
