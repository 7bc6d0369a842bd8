#@ refuse: Extract superclass
class «»Point:
    """Doc."""
    print(1)
