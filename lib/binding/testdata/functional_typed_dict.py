from typing import TypedDict

TD = TypedDict("TD", {"a": int, "b-c": str})
Kw = TypedDict("Kw", {"a": int}, total=False, closed=True, extra_items=int)
Flag = TypedDict("Flag", {"a": int}, total=flag)
Keywords = TypedDict("Keywords", a=int)
Unpacked = TypedDict("Unpacked", {"a": int, **other})
Dup = TypedDict("Dup", {"a": int, "a": str})
Mismatch = TypedDict("Other", {1: int}, **options)
