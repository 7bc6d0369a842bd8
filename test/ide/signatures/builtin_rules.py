# Calls the checker answers with a rule of its own still show the signature the user called,
# not the methods the rule asks of the argument.


class Box:
    def __len__(self) -> int:
        return 0


pair = (1, 2)
len(pair)
#   ^ sig: def len(obj: Sized, /) -> int: ... @0
len(Box())
#   ^ sig: def len(obj: Sized, /) -> int: ... @0
len([1])
#^ hover: (function) len: def len(obj: Sized, /) -> int
len("ab")
#^ !hover: self
