try:
    pass
except ValueError, TypeError:
    pass
try:
    pass
except* OSError, KeyError:
    pass
