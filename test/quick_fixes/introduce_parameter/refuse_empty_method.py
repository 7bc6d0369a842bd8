#@ refuse: Introduce parameter
class C:
    def m() -> int:
        return «1 + 2»
