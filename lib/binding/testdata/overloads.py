from typing import overload

@overload
def conv(x: int) -> int: ...
@overload
def conv(x: str) -> str: ...
def conv(x):
    return x

def conv2(x: int) -> int:
    return x
def conv2(x: str) -> str:
    return x
