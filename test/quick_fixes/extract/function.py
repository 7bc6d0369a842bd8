#@ action: Extract into helper `extracted_function`
def f(a: int) -> int:
    total = 0
«    total += a
    b = total * 2
»    return b
# === after
def extracted_function(total: int, a: int) -> int:
    total += a
    b = total * 2
    return b

def f(a: int) -> int:
    total = 0
    b = extracted_function(total, a)
    return b
