#@ refuse: Make `helper` top-level
class Tool:
    def «helper»(self) -> int:
        return 1

    def other(self) -> int:
        # Reads a module-level `helper` that does not exist yet; after the move it would.
        return helper()
