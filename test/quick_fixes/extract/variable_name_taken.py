#@ action: Extract into variable `extracted_value_2`
extracted_value = 1
extracted_value_1	= 2
print(extracted_value_3)
extracted_value_3= 3
def f(a: int, b: int) -> int:
    return «a * b» + 2
# === after
extracted_value = 1
extracted_value_1	= 2
print(extracted_value_3)
extracted_value_3= 3
def f(a: int, b: int) -> int:
    extracted_value_2 = a * b
    return extracted_value_2 + 2
