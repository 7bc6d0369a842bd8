#@ action: Inline call to `nothing`
def nothing() -> None:
    return
y = «nothing»()
# === after
def nothing() -> None:
    return
y = None
