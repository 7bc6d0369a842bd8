#@ refuse: Make `first` top-level
#@ python: 3.12
class Stack[T]:
    def __init__(self, items: list[T]) -> None:
        self.items = items

    def «first»(self) -> T:
        return self.items[0]
