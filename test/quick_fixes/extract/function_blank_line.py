#@ action: Extract into helper `extracted_function`
def f(a: int) -> int:
«    b = a + 1

    c = b * 2
»    return c
# === after
def extracted_function(a: int) -> int:
    b = a + 1

    c = b * 2
    return c

def f(a: int) -> int:
    c = extracted_function(a)
    return c
