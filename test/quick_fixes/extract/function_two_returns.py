#@ action: Extract into helper `extracted_function`
def f(a: int) -> int:
«    b = a + 1
    c = a + 2
»    return b + c
# === after
def extracted_function(a: int) -> tuple[int, int]:
    b = a + 1
    c = a + 2
    return b, c

def f(a: int) -> int:
    b, c = extracted_function(a)
    return b + c
