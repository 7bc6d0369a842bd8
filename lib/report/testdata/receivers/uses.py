"""Receivers whose type is inferred from a call or a branch."""
from app.main import Counter, Pair, Point

counter = Counter.make()
print(counter.run(), counter.step, counter.label)
pair = Pair(1) if counter.step else Pair(2, 3)
print(pair.total(), pair.swapped().left)
print(Point(1, 2).norm(), Point(3, 4).x)
