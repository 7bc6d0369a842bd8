DEBUG: int = 10
