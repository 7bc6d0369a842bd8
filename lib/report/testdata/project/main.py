from pkg import Shape
from pkg.shapes import make, DEFAULT

shape: "Shape" = make("a")
print(shape.area(), DEFAULT)
