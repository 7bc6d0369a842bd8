# Django gives a model a primary key (`pk`, and `id` unless a field is the key), an `<name>_id`
# per relation, a `get_<name>_display()` per field with choices, and a reverse accessor on the
# related model (`<model>_set`, the `related_name`, or none for `'+'`); choices enums get labels
# and values. Checked against a small stand-in of the library, given below.
from typing import reveal_type

from django.db.models.base import Model
from django.db.models.enums import Choices
from django.db.models.fields import CharField
from django.db.models.fields.related import ForeignKey, OneToOneField


class Author(Model):
    name = CharField(choices=(("a", "A"), ("b", "B")))


class Book(Model):
    author = ForeignKey(Author, null=True)
    editor = ForeignKey("Author", related_name="edited_%(class)s")
    cover = OneToOneField("self", related_name="+")
    profile = OneToOneField(Author)


b = Book()
a = Author()
reveal_type(b.pk)  # E: revealed type: int
reveal_type(b.id)  # E: revealed type: int
reveal_type(b.author_id)  # E: revealed type: int | None
reveal_type(b.editor_id)  # E: revealed type: int
reveal_type(a.get_name_display())  # E: revealed type: str
reveal_type(a.book_set)  # E: revealed type: RelatedManager[Book]
reveal_type(a.edited_book)  # E: revealed type: RelatedManager[Book]
reveal_type(a.book)  # E: revealed type: Book
b.cover_set  # E: Object of class `Book` has no attribute `cover_set`


# A field that is the primary key gives `pk` its value type, and there is no `id`.
class Tag(Model):
    code = CharField(primary_key=True)


t = Tag()
reveal_type(t.pk)  # E: revealed type: str
t.id  # E: Object of class `Tag` has no attribute `id`


class Suit(Choices):
    HEARTS = 1, "Hearts"
    SPADES = 2, "Spades"


reveal_type(Suit.labels)  # E: revealed type: list[str]
reveal_type(Suit.HEARTS.label)  # E: revealed type: str
# The values are what `.value` reads on a member: the written value without its label.
reveal_type(Suit.values)  # E: revealed type: list[tuple[Literal[1]] | tuple[Literal[2]]]
reveal_type(Suit.choices)  # E: revealed type: list[tuple[tuple[Literal[1]] | tuple[Literal[2]], str]]


class IntChoices(int, Choices): ...


# A mixed-in data type is what the values read as.
class Rank(IntChoices):
    ACE = 1, "Ace"
    KING = 13, "King"


reveal_type(Rank.values)  # E: revealed type: list[int]
reveal_type(Rank.choices)  # E: revealed type: list[tuple[int, str]]


# A `value` the class defines itself is read as any attribute is.
class Coded(Choices):
    A = "a", "A"

    @property
    def value(self) -> bytes: ...


reveal_type(Coded.values)  # E: revealed type: list[bytes]


class Colour(Choices):
    RED = "r", "Red"
    GREEN = "g"


# A member without a label leaves the labels as plain strings.
reveal_type(Colour.labels)  # E: revealed type: list[str]


class Size(Choices):
    SMALL = 1, "Small"
    __empty__ = "(Unknown)"


# `__empty__` adds a `None` value.
reveal_type(Size.values)  # E: revealed type: list[tuple[Literal[1]] | None]

# --- django/__init__.pyi
# --- django/db/__init__.pyi
# --- django/db/models/__init__.pyi
# --- django/db/models/base.pyi
class Model: ...

# --- django/db/models/enums.pyi
from enum import Enum


class Choices(Enum): ...

# --- django/db/models/fields/__init__.pyi
class Field:
    def __init__(self, *args: object, **kwargs: object) -> None: ...


class AutoField(Field):
    _pyi_private_get_type: int


class CharField(Field):
    _pyi_private_get_type: str

# --- django/db/models/fields/related.pyi
from django.db.models.fields import Field


class ForeignKey(Field): ...


class OneToOneField(Field): ...


class ManyToManyField(Field): ...

# --- django/db/models/fields/related_descriptors.pyi
from typing import Generic, TypeVar

T = TypeVar("T")
U = TypeVar("U")


class RelatedManager(Generic[T]): ...


class ManyRelatedManager(Generic[T, U]): ...
