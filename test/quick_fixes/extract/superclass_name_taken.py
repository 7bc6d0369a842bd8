#@ action: Extract superclass `BasePoint_1`
class BasePoints: pass
class «»Point:
    x: int = 0
# === after
class BasePoints: pass
class BasePoint_1:
    x: int = 0

class Point(BasePoint_1):
    pass
