#@ action: Make `make` top-level
class Box:
    size: int = 0

    @classmethod
    def «make»(cls, n: int) -> int:
        return cls.size + n


b = Box.make(1) + Box().make(2)
# === after
def make(cls, n: int) -> int:
    return cls.size + n
class Box:
    size: int = 0

    make = classmethod(make)


b = Box.make(1) + Box().make(2)
