z: int = 1
