values = [1, 2, 3]
squares = [v * v for v in values if v > 1]
pairs = {k: v for k, v in zip(values, squares)}
gen = (w for row in [values] for w in row)
total = sum(u for u in values)
last = [(last_seen := v) for v in values]
