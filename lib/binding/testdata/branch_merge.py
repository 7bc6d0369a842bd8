import random

def pick() -> bool:
    return random.random() < 0.5

if pick():
    x = 1
elif pick():
    x = "one"
else:
    x = None
y = x

if pick():
    z = 2
print(z)
