#@ refuse: Invert boolean
«DEBUG» = True
