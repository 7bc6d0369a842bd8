# A decorator that subclasses `classmethod` (to limit how the method may be reached) still makes
# the function receive the class.
from typing import reveal_type


class classonlymethod(classmethod):
    def __get__(self, instance, cls=None):
        return super().__get__(instance, cls)


class View:
    def __init__(self, **options: object) -> None: ...

    @classonlymethod
    def as_view(cls, **initkwargs):  # !E: is not assignable to parameter `f`
        reveal_type(cls)  # E: revealed type: type[Self@View]

        def view(request):
            return cls(**initkwargs)  # !E: Expected a callable

        return view
