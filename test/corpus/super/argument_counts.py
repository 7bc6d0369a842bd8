# `super` takes at most two arguments and no keywords; without arguments it needs an enclosing
# method, which a function nested in the method still has.
class C:
    def m(self, kw: dict[str, object]) -> None:
        super(C)
        super(C, self, 1)  # E: `super` takes at most 2 arguments, got 3
        super(**kw)  # E: `super` got an unexpected keyword argument
        super(C, self, key=1)  # E: `super` got an unexpected keyword argument `key`

        def inner() -> None:
            super().__init__()

        inner()


super()  # E: `super` call with no arguments is valid only inside a method


def f() -> None:
    super()  # E: `super` call with no arguments is valid only inside a method
