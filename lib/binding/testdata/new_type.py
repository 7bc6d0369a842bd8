from typing import NewType

UserId = NewType("UserId", int)
Mismatch = NewType("UserID", int)
WithKeyword = NewType("WithKeyword", int, name=x)
OneArg = NewType("OneArg")
ThreeArgs = NewType("ThreeArgs", int, extra)
print(UserId(3))
