class H:
    def m(self): ...
class B:
    x = 0
class C(B):
    x = H().m
