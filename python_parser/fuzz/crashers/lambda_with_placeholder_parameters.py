f = lambda a, ,
g = lambda  # c
h = lambda a, *,: 0
