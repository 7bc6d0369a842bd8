class Box:
    size: int = 0

def helper(v: int) -> str:
    return str(v)
