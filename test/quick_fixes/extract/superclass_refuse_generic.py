#@ python: 3.12
#@ refuse: Extract superclass
class «»Box[T]:
    def get(self, x: T) -> T:
        return x
