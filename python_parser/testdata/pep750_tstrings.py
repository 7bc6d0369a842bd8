name = "World"
greeting = t"Hello {name!r:>10}" t" and {name=}"
