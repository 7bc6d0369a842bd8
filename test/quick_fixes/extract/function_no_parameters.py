#@ action: Extract into helper `extracted_function`
def show() -> None: ...
def f() -> None:
«    show()
    print(3)
»    return None
# === after
def show() -> None: ...
def extracted_function():
    show()
    print(3)

def f() -> None:
    extracted_function()
    return None
