# A manager made from a queryset offers the queryset's methods, bound to the queryset; `all`
# and `get_queryset` return the manager's queryset; what the queryset keeps to itself (its
# private methods, `delete`, `as_manager`) is not offered.
from typing import Any, TypeVar, reveal_type

from django.db import models

T = TypeVar("T")


class BookQuerySet(models.QuerySet[T, T]):
    def published(self) -> "BookQuerySet[T]":
        return self


class Book(models.Model):
    objects = BookQuerySet.as_manager()
    plain = models.QuerySet.as_manager()


reveal_type(Book.objects)  # E: revealed type: Manager[Book]
reveal_type(Book.objects.all())  # E: revealed type: BookQuerySet[Book]
reveal_type(Book.objects.get_queryset())  # E: revealed type: BookQuerySet[Book]
reveal_type(Book.objects.published())  # E: revealed type: BookQuerySet[Book]
reveal_type(Book.objects.filter(x=1))  # E: revealed type: BookQuerySet[Book]
reveal_type(Book.objects.get())  # E: revealed type: Book
reveal_type(Book.plain.all())  # E: revealed type: QuerySet[Book, Book]
reveal_type(Book.plain.first())  # E: revealed type: Book | None
Book.objects.delete()  # E: has no attribute `delete`
Book.objects._clone()  # E: has no attribute `_clone`
Book.objects.as_manager()  # E: has no attribute `as_manager`


class Novel(Book):
    pass


reveal_type(Novel.objects.all())  # E: revealed type: BookQuerySet[Novel]
reveal_type(Novel.objects.published())  # E: revealed type: BookQuerySet[Novel]
reveal_type(Novel.plain.first())  # E: revealed type: Novel | None
