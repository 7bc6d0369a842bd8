#@ refuse: Remove unnecessary
def f(b: bytes) -> str:
    return «str(b, encoding="utf-8")»
