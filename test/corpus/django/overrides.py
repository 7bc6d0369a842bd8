# Overriding members of a model's bases. A model whose own primary key field is named `id`
# replaces the `id` Django adds to a model without one, and is compared only with an `id` a
# base declares. A manager created in a model's body is a manager of that model: it may replace
# an inherited manager that was not annotated, or that was annotated as one of Django's own
# manager classes, unless it is annotated itself.
from typing import TypeVar

from django.db import models

T = TypeVar("T")


class Base(models.Model):
    name = models.CharField()


class OwnKey(Base):
    id = models.CharField(primary_key=True)  # !E: overrides parent class


class KeyedBase(models.Model):
    id = models.IntegerField(primary_key=True)


class ReKeyed(KeyedBase):
    id = models.CharField(primary_key=True)  # E: `ReKeyed.id` overrides parent class `KeyedBase` in an inconsistent manner


class NotAKey(Base):
    id = models.CharField()  # E: `NotAKey.id` overrides parent class `Base` in an inconsistent manner


class ShopManager(models.Manager["Branch"]):
    pass


class CustomManager(models.Manager[T]):
    pass


class OtherManager(models.Manager[T]):
    pass


class Shop(models.Model):
    objects = models.Manager()


class Branch(Shop):
    objects = ShopManager()  # !E: overrides parent class


class Annotated(models.Model):
    objects: models.Manager["Annotated"] = models.Manager()


class PlainChild(Annotated):
    objects = CustomManager()  # !E: overrides parent class


class AnnotatedChild(Annotated):
    objects: CustomManager["AnnotatedChild"] = CustomManager()  # E: `AnnotatedChild.objects` overrides parent class `Annotated` in an inconsistent manner


class CustomParent(models.Model):
    objects: CustomManager["CustomParent"] = CustomManager()


class OtherChild(CustomParent):
    objects = OtherManager()  # E: `OtherChild.objects` overrides parent class `CustomParent` in an inconsistent manner
