# The metaclass of a class must be compatible with the metaclasses of its bases.


class MetaA(type):
    pass


class MetaB(type):
    pass


class WithA(metaclass=MetaA):
    pass


class WithB(metaclass=MetaB):
    pass


class Both(WithA, WithB):  # E: which is not compatible with metaclass
    pass


class DerivedMeta(MetaA):
    pass


class Fine(WithA, metaclass=DerivedMeta):
    pass


class NotAType(metaclass=int):  # E: which is not a subclass of `type`
    pass
