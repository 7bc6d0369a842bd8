#@ action: Remove unused import: `Path`
from typing import TYPE_CHECKING
if TYPE_CHECKING:
    from pathlib import «Path»
x = TYPE_CHECKING
# === after
from typing import TYPE_CHECKING
x = TYPE_CHECKING
