import attr
import attrs
from django.db import models
from pydantic import BaseModel, ConfigDict, field_validator, model_validator
from pydantic.alias_generators import to_camel, to_snake


class Model(BaseModel):
    model_config = ConfigDict(extra="ignore", frozen=True, alias_generator=to_camel)
    a: int
    b: int

    @field_validator("a", "b", mode="before")
    def check(cls, v): ...

    @field_validator("a", mode="after")
    def after(cls, v): ...

    @field_validator(*names, mode="wrap")
    def wrapped(cls, v): ...


class Before(BaseModel):
    model_config = {"extra": "forbid", "alias_generator": to_snake, "populate_by_name": None}

    @model_validator(mode="before")
    def whole(cls, data): ...


class Unread(BaseModel):
    model_config = ConfigDict(**base, strict=True)


class Computed(BaseModel):
    model_config = make_config()


class Author(models.Model):
    id = models.AutoField(primary_key=True)
    boss = models.ForeignKey("Author", on_delete=models.CASCADE)
    twin = models.OneToOneField("Author", on_delete=models.CASCADE)
    books = models.ManyToManyField("Book")
    kind = models.CharField(choices=[("a", "A")])
    key = models.IntegerField(primary_key=True)


class Manager:
    def method(self): ...

    method.queryset_only = False


@attr.s
class Point:
    x = attr.ib(attr.NOTHING)
    y = attrs.field(attr.NOTHING)
    z = attr.ib()
    w = attr.ib()

    @x.default
    def _x(self): ...

    @x.default
    def _x2(self): ...

    @y.default
    def _y(self, other): ...

    @z.default
    def _z(self, *, flag): ...

    @x.validator
    def _check(self, attribute): ...

    @y.validator
    def _check_y(self, *args): ...

    @z.validator
    def _check_z(self, a, b, c): ...

    if TYPE_CHECKING:

        @w.converter
        def _conv(self, a, v, *, strict): ...

    @w.converter
    def _conv2(self, a, v): ...

    @gone.validator
    def _gone(self): ...
