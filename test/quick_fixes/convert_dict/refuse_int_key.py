#@ refuse: Create
x = {1: 1, "c": «»2}
