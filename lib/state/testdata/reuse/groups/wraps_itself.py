# A function whose result wraps itself.
# unsettled groups: 1
def resolve(value):
    if isinstance(value, (list, tuple)):
        values = (resolve(v) for v in value)
        type_ = type(value)
        if hasattr(type_, '_make'):
            return type_(*values)
        return type_(values)
    return value
