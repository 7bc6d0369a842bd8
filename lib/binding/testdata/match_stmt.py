def describe(value: object) -> str:
    match value:
        case [x, y]:
            return f"{x} {y}"
        case {"k": v}:
            return str(v)
        case int(n) if n > 0:
            return "positive"
        case _:
            return "other"
