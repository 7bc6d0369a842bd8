#@ action: Extract into variable `extracted_value`
def f(a: int, b: int) -> int:
    return « a * b » + 2
# === after
def f(a: int, b: int) -> int:
    extracted_value = a * b
    return  extracted_value  + 2
