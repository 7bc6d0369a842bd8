#@ refuse: Remove unused variable
«x» = 1
