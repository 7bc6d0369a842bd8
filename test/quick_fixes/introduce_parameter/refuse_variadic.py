#@ refuse: Introduce parameter
def f(*args: int) -> int:
    return «len(args)»
