#@ refuse: Make `size` top-level
class Box:
    @property
    def «size»(self) -> int:
        return 1

    @size.setter
    def size(self, value: int) -> None:
        pass
