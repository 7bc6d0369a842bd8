# A factory_boy factory builds the model its `Meta` names: calling it, `create` and `build` give
# an instance, the batch methods a list, and a batch size must be an int. Checked against a small
# stand-in of the library, given below.
from typing import reveal_type

from factory.base import Factory


class User: ...


class UserFactory(Factory):
    class Meta:
        model = User


reveal_type(UserFactory.create(name="x"))  # E: revealed type: User
reveal_type(UserFactory.build_batch(3))  # E: revealed type: list[User]
reveal_type(UserFactory())  # E: revealed type: User
# Field values pass through an unnamed `**` of implicit Any.
reveal_type(UserFactory.create_batch)  # E: revealed type: (size: int, **Unknown) -> list[User]
UserFactory.create_batch("3")  # E: Argument `Literal['3']` is not assignable to parameter `size` with type `int`


# Without a `Meta` naming a model class there is nothing to build.
class NoMetaFactory(Factory): ...


class NamedModelFactory(Factory):
    class Meta:
        model = "User"


NoMetaFactory.create()  # E: Class `NoMetaFactory` has no class attribute `create`
NamedModelFactory.build_batch(2)  # E: Class `NamedModelFactory` has no class attribute `build_batch`

# --- factory/__init__.py
# --- factory/base.py
class Factory: ...
