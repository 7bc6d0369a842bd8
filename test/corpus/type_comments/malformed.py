# A type comment that does not parse, or whose types do not fit the targets or parameters, is
# an error at the comment, and annotates nothing.
from typing import List

broken = []  # type: List[int  # E: Syntax error in type comment
a, b = 1, 2  # type: int  # E: Type comment gives 1 type for 2 targets
c, d = 1, 2  # type: int, int, int  # E: Type comment gives 3 types for 2 targets
tupled = (1, "")  # type: int, str  # E: Tuple literal cannot be used in annotations
table = {}
table["k"] = 1  # type: int  # E: Subscripts should not be annotated


def too_few(a, b):  # type: (int) -> None  # E: Type comment gives 1 argument type for 2 parameters
    pass


def not_a_signature(a):  # type: int  # E: Expected a signature `(...) -> T`
    pass


def no_return(a):  # type: (int) ->  # E: Expected a type in type comment
    pass


def unclosed(a):  # type: (List[int) -> None  # E: Syntax error in type comment
    pass


def twice(a: int):  # type: (str) -> None  # E: Parameter `a` has both an annotation and a type comment
    pass


def twice_return(a) -> int:  # type: (str) -> int  # E: The return of `twice_return` has both an annotation and a type comment
    return 1


class Box:
    def method(self, a):  # type: (int, int, int) -> None  # E: Type comment gives 3 argument types for 1 parameter
        pass
