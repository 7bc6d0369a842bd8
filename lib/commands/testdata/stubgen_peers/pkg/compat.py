import os
import sys

try:
    import ujson as json_impl
except ImportError:
    import json as json_impl

try:
    from json import dumps
except ImportError:
    def dumps(obj: object) -> str:
        return repr(obj)

if os.name == "nt":
    SEP = "\\"
    def join(a: str, b: str) -> str:
        return a + SEP + b
else:
    SEP = "/"
    def join(a: str, b: str) -> str:
        return a + "/" + b

if sys.version_info >= (3, 11):
    from tomllib import loads
else:
    loads = json_impl.loads
