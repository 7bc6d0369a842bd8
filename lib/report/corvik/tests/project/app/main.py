import functools

from app.models import Point, Shape, Square, cached, counter, make


def run(values: list[int]) -> list[str]:
    shapes = [make(v) for v in values]
    shapes.append(Square(3))
    shapes[0].area = 4
    doubled = list(map(cached, values))
    add_one = functools.partial(cached, 1)
    step = counter()
    step()
    p = Point(1, 2)
    total = p.norm() + add_one() + len(doubled)
    return [s.describe() for s in shapes] + [str(total)]
