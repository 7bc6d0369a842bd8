type Alias[T] = list[T]
type Pair[K, V = int] = dict[K, V]

def first[T: (int, str), *Ts, **P](x: T, *args: *Ts) -> T:
    return x

class Box[T = str]:
    pass
