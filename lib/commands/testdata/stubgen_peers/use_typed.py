# Imports the names of typedpkg as its users do.
from typedpkg import Literal, kind, pair, parse, registered, tokens
from typedpkg.grammar import Encoder

found = parse("a", None, True, 1, 2.5, "y")
print(found.text if found else kind(1), pair(1)[0], registered(), Literal("x").text)
for token in tokens("a b"):
    print(token.text)
print(Encoder().encode('x'))
