# Rows of a queryset annotated with keywords have those names (of unknown type); other
# names are still missing.
from typing import reveal_type

from django.db import models


class Book(models.Model):
    title = models.CharField()


def rows(qs: models.QuerySet[Book, Book]) -> None:
    row = qs.annotate(total=1, avg=2).get()
    reveal_type(row.total)  # E: revealed type: Unknown
    reveal_type(row.avg)  # E: revealed type: Unknown
    reveal_type(row.title)  # E: revealed type: str
    row.missing  # E: has no attribute `missing`
    again = qs.annotate(total=1).filter().annotate(extra=3).get()
    reveal_type(again.total)  # E: revealed type: Unknown
    reveal_type(again.extra)  # E: revealed type: Unknown
    plain = qs.filter(total=1).get()
    plain.total  # E: has no attribute `total`
