#@ action: Make `m` top-level
class C:
    @staticmethod
    def «m»(x: int) -> int:
        return x
# === after
def m(x: int) -> int:
    return x
class C:
    m = staticmethod(m)
