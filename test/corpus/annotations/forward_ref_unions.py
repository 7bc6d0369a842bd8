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


class Later: ...
