#@ action: Remove unnecessary `str()` call
def f(name: str) -> str:
    return «str(name)»
# === after
def f(name: str) -> str:
    return name
