# A class that declares non-empty `__slots__` fixes its instance layout: two such classes
# cannot both be bases. Empty slots, no slots or slots of unknown value fix nothing.
names = ()


class NoSlots:
    x = 1


class Pair:
    __slots__ = ("a", "b")


class Empty:
    __slots__ = ()


class One:
    __slots__ = "a"


class Dynamic:
    __slots__ = names


class Other:
    __slots__ = ("c",)


class Bad1(Pair, Other):  # E: Class `Bad1` inherits from incompatible disjoint bases `Pair`, `Other`
    pass


class Bad2(One, Other):  # E: Class `Bad2` inherits from incompatible disjoint bases `One`, `Other`
    pass


class Fine1(NoSlots, Other):
    pass


class Fine2(Empty, Other):
    pass


class Fine3(Dynamic, Other):
    pass
