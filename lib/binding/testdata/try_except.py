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

def parse(text: str) -> None:
    value = None
    try:
        value = int(text)
        print(value)
    except ValueError:
        print(value)

try:
    import missing_optional_module
except Exception:
    pass
