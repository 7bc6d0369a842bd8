# A field's default may come from a method decorated with `@<field>.default`; what it returns
# must fit the field, and the field may not also give a default of its own.
import attr


@attr.s
class Config:
    name: str = attr.ib()
    size: int = attr.ib()  # E: Return type `str` of the `@size.default` method is not assignable to field `size` of type `int`
    both: int = attr.ib(default=1)  # E: `both` cannot specify both an explicit default and a `@both.default` method
    ok: int = attr.ib()

    @size.default
    def _size(self) -> str:
        return "big"

    @both.default
    def _both(self) -> int:
        return 2

    @ok.default
    def _ok(self) -> int:
        return 3


def build() -> None:
    Config("n")
