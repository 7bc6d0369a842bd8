#@ refuse: Make `total` top-level
class Account:
    __rate = 2

    def «total»(self) -> int:
        return self.__rate * 10
