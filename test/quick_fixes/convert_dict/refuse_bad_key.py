#@ refuse: Create TypedDict
x = {"a-b": «»1}
