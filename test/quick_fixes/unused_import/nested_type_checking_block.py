#@ action: Remove unused import: `Path`
from typing import TYPE_CHECKING
if TYPE_CHECKING:
    if True:
        from pathlib import «Path»
x = 1
# === after
from typing import TYPE_CHECKING
x = 1
