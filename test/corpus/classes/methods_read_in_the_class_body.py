# A method read by name in its own class body is a plain function whose `self` takes any
# instance of the class: it can be stored as a callable that takes the class (a dispatch table
# of methods), and one that returns `Self` returns the type of the instance it is given, so an
# alias of it in the class body (`n = evalf`) is bound like the method itself.
from typing import Callable, Self, reveal_type


class Parser:
    def parse_int(self, text: str) -> int:
        return int(text)

    def parse_len(self, text: str) -> int:
        return len(text)

    def copy(self) -> Self:
        return self

    @classmethod
    def make(cls) -> Self:
        return cls()

    handlers: dict[str, Callable[["Parser", str], int]] = {"int": parse_int, "len": parse_len}
    first: Callable[["Parser", str], int] = parse_int
    reveal_type(copy)  # E: revealed type: [Self@Parser: Parser](self: Self@Parser) -> Self@Parser
    duplicate = copy
    copier: Callable[["Parser"], "Parser"] = copy
    wrong: Callable[["Parser", int], int] = parse_int  # E: is not assignable to variable `wrong`
    not_parser: Callable[[int, str], int] = parse_int  # E: is not assignable to variable `not_parser`

    def run(self, kind: str, text: str) -> int:
        return self.handlers[kind](self, text)


class Sub(Parser):
    pass


copier: Callable[[Sub], Sub] = Sub.copy
reveal_type(Parser.parse_int)  # E: revealed type: (self: Parser, text: str) -> int
reveal_type(Sub().copy())  # E: revealed type: Sub
reveal_type(Sub().duplicate())  # E: revealed type: Sub
