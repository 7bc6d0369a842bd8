# A root decorator bound in one of two branches: its go-to definitions hold both imports, and
# the one that is a root decorator makes the function a GraphQL resolver.
import os

from graphql_types import Account

if os.environ.get("PLAIN"):
    from test import decorator_2 as root
else:
    from test import decorator_1 as root


@root
def account() -> Account:
    return Account()
