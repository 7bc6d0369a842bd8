# Go-to-definition and references reach the names written in type comments, in the module
# that defines them and in the modules that import them.
# --- models.py
class Item:
#     ^ refs: models.py:1:7, models.py:11:19, models.py:12:12, models.py:16:27, models.py:16:36, app.py:7:30
    pass


class Order:
    pass


def make():
    # type: () -> Item
    return Item()
#          ^ def: models.py:1:7


def copy(item):  # type: (Item) -> Item
#                          ^ def: models.py:1:7
    return item
# --- app.py
import models
from models import Order

cart = []  # type: list[Order]
#                        ^ def: models.py:6:7

first = None  # type: models.Item
#                              ^ def: models.py:1:7
