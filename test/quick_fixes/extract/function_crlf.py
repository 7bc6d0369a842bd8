#@ crlf
#@ action: Extract into helper `extracted_function`
def f(a: int) -> None:
«	print(a)
»	print(2)
# === after
def extracted_function(a: int):
    print(a)

def f(a: int) -> None:
	extracted_function(a)
	print(2)
