#@ action: Pull `m` up to `A`
#@ refuse: Pull `m` up to `Other`
class Outer:
    class A:
        pass
    class B(A):
        @staticmethod
        def «m»() -> int:
            return 1
        y = 2
class Other:
    m = 1
class C(Other, mod.Other):
    pass
# === after
class Outer:
    class A:
        @staticmethod
        def m() -> int:
            return 1
    class B(A):
        y = 2
class Other:
    m = 1
class C(Other, mod.Other):
    pass
