# A `|` union evaluated at run time fails when one operand is a string and the other a class:
# the quotes must go around the whole union. The annotations of variables and attributes in a
# function body are never evaluated, so they may be written either way.


def param(x: int | "Later") -> None: ...  # E: `|` union syntax does not work with string literals


def result() -> "Later" | None: ...  # E: `|` union syntax does not work with string literals


declared: "Later" | int  # E: `|` union syntax does not work with string literals
whole: "Later | int"


def body() -> None:
    local: int | "Later" = 1


class Holder:
    field: int | "Later"  # E: `|` union syntax does not work with string literals

    def method(self, x: "Later" | None) -> None:  # E: `|` union syntax does not work with string literals
        self.attr: int | "Later" = 1

        def nested(y: int | "Later") -> None: ...  # E: `|` union syntax does not work with string literals


# A `type` statement's alias is a `TypeAliasType` object at run time, whose `|` refuses a
# string as a class's does; an old-style alias is its value, so the value decides.
type Scoped = int
OldStyle = int
Subscripted = list[int]


def scoped(x: Scoped | "Later") -> None: ...  # E: `|` union syntax does not work with string literals


def old_style(x: "Later" | OldStyle) -> None: ...  # E: `|` union syntax does not work with string literals


def subscripted(x: Subscripted | "Later") -> None: ...


class Later: ...
