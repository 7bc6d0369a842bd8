#@ crlf
#@ action: Extract into variable `extracted_value`
def f(a: int, b: int) -> int:
	# keep this comment

	return «a * b» + 2
# === after
def f(a: int, b: int) -> int:
	# keep this comment

	extracted_value = a * b
	return extracted_value + 2
