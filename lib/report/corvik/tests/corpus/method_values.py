# A method read as a value names what calling it later would invoke, through a plain instance,
# a union of instances and a class object alike.


class A:
    def m(self) -> int:
        return 1

    @staticmethod
    def s() -> int:
        return 1


class B:
    def m(self) -> int:
        return 2


def reads(a: A, u: A | B, t: type[A]) -> None:
    x = a.m
    y = u.m
    z = t.s


def through_class(a: A) -> None:
    # Called on the class object, the method gets its instance as an argument.
    A.m(a)
    a.m()
