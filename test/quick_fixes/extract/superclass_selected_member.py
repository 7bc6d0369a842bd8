#@ action: Extract superclass `BaseDog`
class Animal:
    pass
class Dog(Animal):
    def «bark»(self) -> str:
        return "w"
    def sit(self) -> None:
        pass
# === after
class Animal:
    pass
class BaseDog:
    def bark(self) -> str:
        return "w"

class Dog(BaseDog, Animal):
    def sit(self) -> None:
        pass
