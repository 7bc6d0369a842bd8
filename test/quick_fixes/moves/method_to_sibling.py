#@ action: Move `label` to `pkg.b`
# --- pkg/__init__.py
# --- pkg/a.py
import os


class Item:
    def «label»(self, prefix: str) -> str:
        return os.path.join(prefix, "item")


x = Item().label("p")
# --- pkg/b.py
y = 2
# === after pkg/a.py
from pkg.b import label
import os


class Item:
    label = label


x = Item().label("p")
# === after pkg/b.py
import os
y = 2
def label(self, prefix: str) -> str:
    return os.path.join(prefix, "item")
