# A field of a REST framework serializer is the serializer's own declaration: its value keeps
# the field type it was built with, even where a base declares the name with another type.
from typing import reveal_type

from rest_framework import serializers


class Base(serializers.Serializer):
    name: str
    count: int


class Named(Base):
    name = serializers.CharField()
    count = 3


reveal_type(Named().name)  # E: revealed type: CharField
reveal_type(Named().count)  # E: revealed type: int


# Outside a serializer the same value is checked against what the base declares.
class Plain:
    name: str


class NotASerializer(Plain):
    name = serializers.CharField()  # E: `CharField` is not assignable to attribute `name` with type `str`

# --- rest_framework/__init__.py
# --- rest_framework/fields.py
class Field: ...


class CharField(Field): ...

# --- rest_framework/serializers.py
from rest_framework.fields import CharField as CharField, Field as Field


class BaseSerializer(Field): ...


class Serializer(BaseSerializer): ...
