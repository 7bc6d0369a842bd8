#@ refuse: Inline call
class Base:
    def __init__(self) -> None:
        self.w = 1
    def area(self) -> int:
        return self.w * 2
class Sub(Base):
    def area(self) -> int:
        return «super().area»() + 1
