# A GraphQL resolver returning a class of another module reads that class's decorated methods.
from graphql_types import Account
from test import decorator_1


@decorator_1
def account() -> Account:
    return Account()


@decorator_1
def accounts() -> list[Account]:
    return []
