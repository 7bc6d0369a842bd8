# A bound method's receiver fills its first parameter, which no keyword can then name: a
# keyword of that name goes to `**kwargs`, or is unexpected without it.
class Template:
    def render(self, **values: object) -> str:
        return ""

    def one(self, x: int) -> None: ...

    @classmethod
    def make(cls, **values: object) -> None: ...


def calls(t: Template, obj: object) -> None:
    "{self}".format(self=obj)
    "{cls} {self}".format(cls=1, self=2)
    t.render(self=obj)
    Template.make(cls=obj)
    t.one(self=1, x=1)  # E: Unexpected keyword argument `self` in function `Template.one`
    # Called through the class, the receiver is an ordinary argument.
    Template.render(t, self=t)  # E: Multiple values for argument `self`
