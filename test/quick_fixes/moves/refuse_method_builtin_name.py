#@ refuse: Make `format` top-level
class Money:
    def «format»(self) -> str:
        return format(1.5, ".2f")
