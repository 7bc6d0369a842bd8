#@ refuse: Pull `m` up
import mod
class A:
    m = 1
class Other:
    pass
class B(A, mod.Other):
    def «m»(self) -> int:
        return 1
