#@ refuse: Make `copy` top-level
from typing import Self


class Node:
    def «copy»(self) -> Self:
        return self
