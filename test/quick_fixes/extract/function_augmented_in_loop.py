#@ action: Extract into helper `extracted_function`
def f(xs: list[int]) -> int:
    total = 0
    for x in xs:
«        total += x
»    return total
# === after
def extracted_function(total: int, x: int) -> int:
    total += x
    return total

def f(xs: list[int]) -> int:
    total = 0
    for x in xs:
        total = extracted_function(total, x)
    return total
