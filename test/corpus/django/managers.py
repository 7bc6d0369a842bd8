# A manager created in a model's body is a manager of that model: the model fills the
# manager's type parameter, whether the manager class is Django's own or a generic subclass.
from typing import TypeVar, reveal_type

from django.db import models

M = TypeVar("M")


class MyManager(models.Manager[M]):
    pass


class BookManager(models.Manager["Book"]):
    pass


class Book(models.Model):
    objects = models.Manager()
    custom = MyManager()
    fixed = BookManager()


reveal_type(Book.objects)  # E: revealed type: Manager[Book]
reveal_type(Book.custom)  # E: revealed type: MyManager[Book]
reveal_type(Book.fixed)  # E: revealed type: BookManager
reveal_type(Book.custom.get())  # E: revealed type: Book


# The model a manager stands for is the class it is read through: a subclass's managers are
# managers of the subclass.
class Novel(Book):
    pass


reveal_type(Novel.objects)  # E: revealed type: Manager[Novel]
reveal_type(Novel.custom)  # E: revealed type: MyManager[Novel]
reveal_type(Novel.custom.get())  # E: revealed type: Novel


# A manager class that fixes no model stands for the model's manager where its base is asked
# for.
T2 = TypeVar("T2")


def model_of(m: models.BaseManager[T2]) -> T2: ...


class PlainManager(models.Manager):
    pass


class Shelf(models.Model):
    items = PlainManager()


reveal_type(Shelf.items)  # E: revealed type: PlainManager
reveal_type(model_of(Shelf.items))  # E: revealed type: Shelf
reveal_type(Shelf.items.get())  # E: revealed type: Shelf
