#@ refuse: Make `reset` top-level
class Counter:
    def «reset»(self) -> None:
        self.count = 0
