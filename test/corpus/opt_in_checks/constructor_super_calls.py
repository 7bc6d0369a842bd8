# A constructor that replaces its parent's must call it through `super()`: the call counts
# wherever it runs as the constructor runs (inside `if` and `try`, comprehensions and f-string
# fields), and not inside a nested function, class or lambda, which may never run. Only the
# method of the same name counts, and only on the result of a call of the name `super`.
from typing import Self


class Base:
    def __init__(self) -> None:
        pass

    def __new__(cls) -> Self:
        return super().__new__(cls)

    def other(self) -> None:
        pass


class InBranches(Base):
    def __init__(self) -> None:
        if self:
            try:
                super().__init__()
            except ValueError:
                pass


class InComprehension(Base):
    def __init__(self) -> None:
        [super().__init__() for _ in range(1)]


class InFString(Base):
    def __init__(self) -> None:
        print(f"{super().__init__()}")


class InNestedFunction(Base):
    def __init__(self) -> None:  # E: Method `InNestedFunction.__init__` does not call the method
        def later() -> None:
            super().__init__()


class InNestedClass(Base):
    def __init__(self) -> None:  # E: Method `InNestedClass.__init__` does not call the method
        class Later(Base):
            def run(self) -> None:
                super().__init__()


class InLambda(Base):
    def __init__(self) -> None:  # E: Method `InLambda.__init__` does not call the method
        run = lambda: super().__init__()


class OtherMethod(Base):
    def __init__(self) -> None:  # E: Method `OtherMethod.__init__` does not call the method
        super().other()


class TwoArgumentNew(Base):
    def __new__(cls) -> Self:
        return super(TwoArgumentNew, cls).__new__(cls)

    def __init__(self) -> None:
        super().__init__()


class RenamedSuper(Base):
    def __init__(self) -> None:  # E: Method `RenamedSuper.__init__` does not call the method
        sup = super
        sup().__init__()
