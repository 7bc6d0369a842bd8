# A `LiteralString` that becomes a container's element or a type variable's solution without a
# hint is widened to `str`: the container is one of strings, so a plain `str` can be added later.
# A hint that asks for `LiteralString` keeps it; an explicit literal type and a `LiteralString`
# nested in another class's type arguments stay as they are.
from collections import Counter
from typing import Literal, LiteralString, TypeVar, reveal_type

T = TypeVar("T")
L = TypeVar("L", bound=LiteralString)


def same(x: T) -> T: ...


def literal_only(x: L) -> L: ...


def containers(name: str, xs: list[str], lit: LiteralString, one: Literal[1]) -> None:
    letters = set("abc")
    reveal_type(letters)  # E: revealed type: set[str]
    letters.add(name)
    chars = list("xyz")
    reveal_type(chars)  # E: revealed type: list[str]
    chars.append(name)
    ordered = sorted("cba")
    reveal_type(ordered)  # E: revealed type: list[str]
    ordered.append(name)
    counts = Counter("hello")
    reveal_type(counts)  # E: revealed type: Counter[str]
    counts[name] += 1
    upper = [s.upper() for s in ("a", "b")]
    reveal_type(upper)  # E: revealed type: list[str]
    upper.append(name)
    stripped = {"k": "v".strip()}
    reveal_type(stripped)  # E: revealed type: dict[str, str]
    stripped["k"] = name
    joined = [",".join(["a", "b"]), ",".join(xs)]
    reveal_type(joined)  # E: revealed type: list[str]
    joined.append(name)
    reveal_type({lit})  # E: revealed type: set[str]
    reveal_type([(lit, 1)])  # E: revealed type: list[tuple[str, int]]
    reveal_type([lit if name else None])  # E: revealed type: list[str | None]
    started = []
    started.append(lit)
    reveal_type(started)  # E: revealed type: list[str]

    reveal_type(same(lit))  # E: revealed type: str
    reveal_type(literal_only(lit))  # E: revealed type: LiteralString
    kept: LiteralString = same(lit)
    hinted: list[LiteralString] = [lit.upper()]
    hinted_set: set[LiteralString] = set(lit)

    reveal_type(lit.upper())  # E: revealed type: LiteralString
    reveal_type((lit,))  # E: revealed type: tuple[LiteralString]
    reveal_type([lit.split()])  # E: revealed type: list[list[LiteralString]]
    reveal_type([one])  # E: revealed type: list[Literal[1]]
