#@ refuse: Move `uses_limit` to new file
LIMIT = 3

def «uses_limit»() -> int:
    return LIMIT
