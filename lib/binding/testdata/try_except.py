try:
    import json
except ImportError:
    json = None

def load(path: str) -> object:
    try:
        f = open(path)
    except (OSError, ValueError) as e:
        print(e)
        raise
    else:
        data = f.read()
    finally:
        print("done")
    return data
