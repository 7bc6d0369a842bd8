# A queryset's class body marks which of its methods a manager made from it offers:
# `<method>.queryset_only = True` keeps a method to the queryset, `= False` offers even a
# private one. (A function object declares no such attribute, so the assignment itself is
# reported.)
from typing import TypeVar, reveal_type

from django.db import models

T = TypeVar("T")


class MarkedQuerySet(models.QuerySet[T, T]):
    def kept(self) -> int: ...

    kept.queryset_only = True  # E: has no attribute `queryset_only`

    def _offered(self) -> int: ...

    _offered.queryset_only = False  # E: has no attribute `queryset_only`

    def _private(self) -> int: ...

    def plain(self) -> int: ...


class Item(models.Model):
    objects = MarkedQuerySet.as_manager()


reveal_type(Item.objects.plain())  # E: revealed type: int
reveal_type(Item.objects._offered())  # E: revealed type: int
Item.objects.kept()  # E: has no attribute `kept`
Item.objects._private()  # E: has no attribute `_private`
reveal_type(Item.objects.all().kept())  # E: revealed type: int
