#@ refuse: Introduce parameter
def f() -> str:
    import os
    return «os.sep»
