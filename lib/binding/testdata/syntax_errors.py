def broken(:
    x = = 1
class (Base):
    pass
y = [1, 2
for in range(3):
    print(
