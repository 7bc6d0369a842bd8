#@ refuse: Use common alias
x = «np».zeros(3)
