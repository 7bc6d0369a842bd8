#@ refuse: Create
x = {"1x": 1, "c": «»2}
