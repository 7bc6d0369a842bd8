from test import decorator_2


class Account:
    @decorator_2
    def balance(self) -> int:
        return 1

    def plain(self) -> int:
        return 2
