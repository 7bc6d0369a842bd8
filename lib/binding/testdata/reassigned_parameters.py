# A parameter the body assigns again: the merge of the name's definitions, which a nested
# function reads, lists the parameter first, then the assignment.
def outer(x: int, y):
    def inner():
        return x, y

    x = 1
    y = 2
