# Two functions whose results wrap themselves.
# unsettled groups: 2
def resolve(value):
    if isinstance(value, (list, tuple)):
        values = (resolve(v) for v in value)
        type_ = type(value)
        if hasattr(type_, '_make'):
            return type_(*values)
        return type_(values)
    return value
def other(value):
    if isinstance(value, (list, tuple)):
        values = (other(v) for v in value)
        type_ = type(value)
        if hasattr(type_, '_make'):
            return type_(*values)
        return type_(values)
    return value
