#@ refuse: Extract into helper
def f():
«    pass
»    return 1
