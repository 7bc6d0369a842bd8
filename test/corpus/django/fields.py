# Model fields read as their values on model instances and accept what the field accepts;
# read through the class they stay field objects.
from typing import reveal_type

from django.db import models


class Author(models.Model):
    name = models.CharField(max_length=10)
    age = models.IntegerField(null=True)


class Book(models.Model):
    title = models.CharField()
    author = models.ForeignKey(Author, on_delete=None)
    editor = models.ForeignKey("Author", null=True)
    previous = models.ForeignKey("self", null=True)


def read(a: Author, b: Book) -> None:
    reveal_type(a.name)  # E: revealed type: str
    reveal_type(a.age)  # E: revealed type: int | None
    reveal_type(b.author)  # E: revealed type: Author
    reveal_type(b.editor)  # E: revealed type: Author | None
    reveal_type(b.previous)  # E: revealed type: Book | None
    reveal_type(b.author.name)  # E: revealed type: str
    reveal_type(Book.title)  # E: revealed type: CharField[int | str, str]


def write(a: Author, b: Book) -> None:
    a.name = "x"
    a.name = 3
    a.age = None
    b.editor = None
    a.name = None  # E: `None` is not assignable
    b.author = None  # E: `None` is not assignable


# A target held as text that is not known names no model we can see.
AUTHOR_MODEL: str = "Author"


class Review(models.Model):
    author = models.ForeignKey(AUTHOR_MODEL)


def review(r: Review) -> None:
    reveal_type(r.author)  # E: revealed type: Any


class Event(models.Model):
    day = models.DateField()


class Holiday(models.Special):
    day = models.DateField()


def own_get(e: Event, h: Holiday) -> None:
    reveal_type(e.day)  # E: revealed type: str
    reveal_type(h.day)  # E: revealed type: bytes


# An object that is two models at once reads a field both declare as what both give, and
# accepts only what both fields accept.
class Tagged(models.Model):
    name = models.CharField(max_length=10, null=True)


class Counted(models.Model):
    name = models.IntegerField()


def both(t: Tagged) -> None:
    if isinstance(t, Counted):
        reveal_type(t.name)  # E: revealed type: Never
        t.name = "x"
        t.name = 1.5  # E: `float` is not assignable to attribute `name` with type `int | str`
