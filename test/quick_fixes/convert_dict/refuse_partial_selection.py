#@ refuse: Create TypedDict
user_data = {«"a": 1»}
