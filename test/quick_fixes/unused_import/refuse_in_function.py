#@ refuse: Remove unused import
def f() -> None:
    import «json»
