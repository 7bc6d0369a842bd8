# A definition is reported for each parameter and return without an annotation; a parameter with
# a leading underscore is no exception.
def f(a, _b, _, __c, d_):  # E: `f` is missing a return annotation  # E: `f` is missing an annotation for parameter `a`  # E: Positional-only parameter `__c` cannot appear after keyword parameters  # E: `f` is missing an annotation for parameter `__c`  # E: `f` is missing an annotation for parameter `d_`
    pass


def g(*args, **kwargs) -> None:  # E: `g` is missing an annotation for parameter `args`  # E: `g` is missing an annotation for parameter `kwargs`
    pass
