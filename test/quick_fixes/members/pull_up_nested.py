#@ action: Pull `m` up to `A`
class Outer:
    class A:
        pass
    class B(A):
        @staticmethod
        def «m»() -> int:
            return 1
        y = 2
# === after
class Outer:
    class A:
        @staticmethod
        def m() -> int:
            return 1
    class B(A):
        y = 2
