#@ action: Generate class `Point`
x = 1
p = «Point»(x, x)
# === after
x = 1
class Point:
    def __init__(self, x: int, x_1: int):
        pass
p = Point(x, x)
