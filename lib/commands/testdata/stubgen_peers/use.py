# Imports the package's names as its users do: through the package, as the source allows.
from pkg import Model, make_model, compat, dumps, SEP
from pkg.models import MODE, Token, cached_property
from pkg.compat import join, loads

model: Model = make_model(3)
size: int = model.size
model.size = 4
scaled: float = model.scale(1.5)
text: str = dumps({}) + SEP + join("a", "b") + compat.SEP
mode: str = MODE
print(Token, cached_property, loads)
from pkg.shapes import Square, Point, UNLISTED, codec as shapes_codec, make

area: int = Square().area()
point = Point(1, 2, 3)
print(point.z, Point._fields, UNLISTED, shapes_codec.dumps({}), make())
from pkg.overrides import MyConfig, MyFactory, MyFeatures, MyRequest

print(MyConfig().default_field, MyFactory().errcheck, MyRequest().GET, MyFeatures().field_types)
from pkg.overrides import ContentFile, DummyWrapper, Lazy, MyOperations

print(MyOperations().distance_expr(1, 2), DummyWrapper().close, ContentFile(None).write(b""))
print(ContentFile(None).description, Lazy(3).__class__)
