# Identity comparisons whose outcome is fixed are reported.
x = 1 is 2  # E: Identity comparison `1 is 2` is always False
y = True is True  # E: Identity comparison `True is True` is always True
z = "a" is "a"


def instance_and_class(s: str) -> None:
    s is int  # E: Identity comparison between an instance of `str` and class `int` is always False
