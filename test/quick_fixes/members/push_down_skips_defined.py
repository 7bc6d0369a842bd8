#@ action: Push `m` down to `C`
#@ refuse: Push `m` down to `B`
#@ refuse: Push `m` down to all
class A:
    def «m»(self) -> int:
        return 1
class B(A):
    def m(self) -> int:
        return 2
class C(A):
    pass
# === after
class A:
    pass
class B(A):
    def m(self) -> int:
        return 2
class C(A):
    def m(self) -> int:
        return 1
