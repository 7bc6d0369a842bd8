# Subclasses inherit attributes and methods, and their instances are assignable to the
# base class.
from typing import reveal_type


class Animal:
    def __init__(self, name: str) -> None:
        self.name = name

    def speak(self) -> str:
        return ""


class Dog(Animal):
    def fetch(self) -> None:
        pass


def use(d: Dog, a: Animal) -> None:
    reveal_type(d.name)  # E: revealed type: str
    reveal_type(d.speak())  # E: revealed type: str
    x: Animal = d
    y: Dog = a  # E: `Animal` is not assignable to variable `y` with type `Dog`
    a.fetch()  # E: Object of class `Animal` has no attribute `fetch`
