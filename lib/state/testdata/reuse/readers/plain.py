import lib

wrong: str = 1
