import typing

def pick(a: typing.AnyStr, b: typing.SupportsIndex, c: typing.Hashable) -> typing.AnyStr:
    return a
