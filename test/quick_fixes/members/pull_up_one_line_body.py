#@ refuse: Pull `n` up to `A`
class A: pass
class D(A):
    def «n»(self) -> int:
        return 3
