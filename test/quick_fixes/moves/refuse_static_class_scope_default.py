#@ refuse: Make `scaled` top-level
class Config:
    FACTOR = 3

    @staticmethod
    def «scaled»(x: int, factor: int = FACTOR) -> int:
        return x * factor
