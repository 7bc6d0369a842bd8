def work(items: list[int]) -> int:
    total = 0
    for item in items:
        if item < 0:
            continue
        if item > 100:
            break
        total += item
    else:
        total = -1
    n = 0
    while n < total:
        n = n + 1
    return n
