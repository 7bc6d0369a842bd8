# A call written as an annotation is no type form. Whether the callee is a shape function is
# read from its inferred type, which for a bound method exists only while it is read.


class Factory:
    def make(self) -> type[int]:
        return int


factory = Factory()


def f(x: factory.make()) -> None:  # E: Function call cannot be used in annotations
    pass


def g(x: Factory().make()) -> None:  # E: Function call cannot be used in annotations
    pass
