#@ action: Extract superclass `BaseDog`
class «»Dog():
    """A dog."""
    def bark(self) -> str:
        return "w"
# === after
class BaseDog:
    def bark(self) -> str:
        return "w"

class Dog(BaseDog):
    """A dog."""
    pass
