# A name assigned right in a class body may redefine a member: the members of the class and its
# bases are offered beside the names in scope. Inside a method body they are not.
class Base:
    colour: str = ""

    def paint(self) -> None: ...


class Kid(Base):
    co = "red"
#     ^ complete: colour, paint, complex

    def shade(self) -> None:
        co = "blue"
#         ^ !complete: colour, paint
#         ^ complete: complex
