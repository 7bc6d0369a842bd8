#@ action: Push `m` down to all subclasses
class A:
    def «m»(self) -> int:
        return 1
    x = 1
class B(A):
    pass
class C(A):
    y = 2
# === after
class A:
    x = 1
class B(A):
    def m(self) -> int:
        return 1
class C(A):
    y = 2
    def m(self) -> int:
        return 1
