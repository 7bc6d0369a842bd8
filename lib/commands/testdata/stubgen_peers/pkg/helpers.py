# A module of the package that takes names from the others' imports: they hand them on.
from pkg.compat import loads
from .models import cached_property


def parse(text: str) -> object:
    return loads(text)


decorate = cached_property
