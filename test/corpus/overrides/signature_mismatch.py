# A method that cannot replace the one it overrides shows both signatures, the inherited one as
# expected and its own as found, each under the member's name, with the parts that differ marked.
class Base:
    def scale(self, factor: int) -> int:
        return factor

    def label(self) -> str:
        return ""

    def pair(self, a: int, b: int) -> None: ...

    def same(self, a: int) -> int:
        return a


class Child(Base):
    # E: `Child.scale` has type `(factor: str) -> int`, which is not assignable to `(factor: int) -> int`, the type of `Base.scale`\n  Signature mismatch:\n  expected: def scale(self: Child, factor: int) -> int: ...
    def scale(self, factor: str) -> int:
        return 0

    # E: Signature mismatch:\n  expected: def label(self: Child) -> str: ...\n                                      ^^^ return type\n  found:    def label(self: Child) -> int: ...
    def label(self) -> int:
        return 0

    # E: expected: def pair(self: Child, a: int, b: int) -> None: ...
    def pair(self, b: int) -> None: ...

    # A renamed parameter is reported by name alone, without the signatures.
    # E: Got parameter name `b`, expected `a`
    # !E: Signature mismatch
    def same(self, b: int) -> int:
        return b
