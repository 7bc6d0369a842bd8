#@ refuse: Make `read` top-level
class Base:
    def read(self, n: int) -> bytes:
        return b""


class Reader(Base):
    def «read»(self) -> bytes:  # type: ignore[override]
        return b""
