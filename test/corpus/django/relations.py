# Relations read as the related models' managers: a many-to-many field on its model, and the
# reverse accessors on the related model.
from typing import reveal_type

from django.db import models


class Tag(models.Model):
    pass


class Post(models.Model):
    tags = models.ManyToManyField(Tag)


class Comment(models.Model):
    post = models.ForeignKey(Post)


def read(p: Post, t: Tag) -> None:
    reveal_type(p.tags)  # E: revealed type: ManyRelatedManager[Tag, Model]
    reveal_type(Post.tags)  # E: revealed type: ManyToManyField[Tag, Model]
    reveal_type(p.tags.first())  # E: revealed type: Tag | None
    reveal_type(t.post_set)  # E: revealed type: ManyRelatedManager[Post, Model]
    reveal_type(p.comment_set.first())  # E: revealed type: Comment | None
