#@ refuse: Create
x = {"class": 1, "c": «»2}
