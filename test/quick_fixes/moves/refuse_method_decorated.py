#@ refuse: Make `name` top-level
import functools


class User:
    @functools.cache
    def «name»(self) -> str:
        return "u"
