#@ action: Pull `m` up to `A`
class A:
    pass
class B(A):
    def «m»(self) -> int:
        return 1
# === after
class A:
    def m(self) -> int:
        return 1
class B(A):
    pass
