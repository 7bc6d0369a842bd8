#@ refuse: Make `__getattr__` top-level
class Lazy:
    def «__getattr__»(self, name: str) -> int:
        return 1
