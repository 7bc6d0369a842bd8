#@ action: Generate variable `undefined_var`
print(«undefined_var»)
# === after
undefined_var = None
print(undefined_var)
