#@ action: Push `m` down to `C`
#@ refuse: Push `m` down to `B`
#@ refuse: Push `m` down to all subclasses
class Base:
    def «m»(self) -> int:
        return 1
class B(Base): pass
class C(Base):
    y = 2
# === after
class Base:
    pass
class B(Base): pass
class C(Base):
    y = 2
    def m(self) -> int:
        return 1
